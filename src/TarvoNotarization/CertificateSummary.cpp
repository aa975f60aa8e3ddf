/*
 * Decodes a DER certificate with OpenSSL, picks a name from its subject and hands it back as an
 * ordinary UTF-8 string.
 */
#include "TarvoNotarization/CertificateSummary.hpp"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>

namespace tarvo {

namespace {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// OpenSSL allocates the buffer and returns its length, negative on failure. The text is copied by
// that length before the buffer is freed.
std::optional<std::string> entryText(const X509_NAME_ENTRY* entry) {
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length < 0)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

} // namespace

std::optional<std::string> certificateSubjectSummary(std::span<const std::uint8_t> der) {
    const unsigned char* cursor = der.data();
    // Only whole certificates count: trailing bytes mean the entry is something else.
    std::unique_ptr<X509, X509Free> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate || cursor != der.data() + der.size())
        return std::nullopt;
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    if (!subject)
        return std::nullopt;
    // The search starts after index -1, so 0 is a valid hit. A common name that is found settles
    // the result, even if its text is empty or cannot be converted.
    const int commonName = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (commonName >= 0)
        return entryText(X509_NAME_get_entry(subject, commonName));
    for (int i = 0; i < X509_NAME_entry_count(subject); ++i)
        if (auto text = entryText(X509_NAME_get_entry(subject, i)); text && !text->empty())
            return text;
    return std::nullopt;
}

} // namespace tarvo
