#include "TarvoApp/Release/FileSizeComparison.hpp"

#include <QLocale>

#include <limits>

namespace tarvo {

QString byteCountText(std::int64_t bytes) {
    if (bytes == 0)
        return "Zero KB";
    if (bytes == 1 || bytes == -1)
        return QLocale().toString(bytes) + " byte";
    const QLocale locale;
    QString text = locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    // Whole units read without a decimal: "2 MB", not "2.0 MB".
    const QString zero = locale.decimalPoint() + locale.zeroDigit() + " ";
    if (const qsizetype at = text.indexOf(zero); at >= 0)
        text.remove(at, zero.size() - 1);
    return text;
}

QString byteCountText(std::uint64_t bytes) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (bytes <= largest)
        return byteCountText(static_cast<std::int64_t>(bytes));
    // Only a difference between two extreme sizes gets here; the locale's formatter takes signed
    // counts.
    return QLocale().toString(static_cast<double>(bytes) / 1e18, 'f', 1) + " EB";
}

SizeComparison compareFileSizes(std::int64_t fileSize, std::optional<std::int64_t> previousFileSize) {
    SizeComparison comparison;
    comparison.size = byteCountText(fileSize);
    if (!previousFileSize || *previousFileSize == fileSize)
        return comparison;
    const bool smaller = fileSize < *previousFileSize;
    const std::int64_t high = smaller ? *previousFileSize : fileSize;
    const std::int64_t low = smaller ? fileSize : *previousFileSize;
    // Unsigned subtraction is exact here: the true difference always lies below 2^64.
    comparison.difference = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    comparison.badge = smaller ? SizeComparison::Badge::smaller : SizeComparison::Badge::larger;
    comparison.differenceText = byteCountText(comparison.difference);
    comparison.popoverTail =
        smaller ? " smaller than the previous release." : " larger than the previous release.";
    return comparison;
}

} // namespace tarvo
