#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

namespace tarvo {

S3AppcastStorage::S3AppcastStorage(S3Configuration configuration, const S3Credentials& credentials,
                                   std::shared_ptr<HttpClient> transport, S3Client::Options clientOptions)
    : configuration_(configuration),
      uploader_(std::move(configuration), credentials, std::move(transport), std::move(clientOptions)) {}

std::optional<std::string> S3AppcastStorage::downloadAppcast() { return uploader_.downloadAppcast(); }

void S3AppcastStorage::uploadAppcast(const std::string& data) {
    uploader_.upload(data, configuration_.appcastPath, "application/xml");
}

Url S3AppcastStorage::uploadBinary(const std::filesystem::path& fileURL, const std::string& filename,
                                   const std::string& contentType) {
    return uploader_.upload(fileURL, filename, contentType);
}

Url S3AppcastStorage::binaryURL(const std::string& filename) const { return uploader_.publicURL(filename); }

bool S3AppcastStorage::binaryExists(const std::string& filename) { return uploader_.exists(filename); }

void S3AppcastStorage::copyToLatest(const std::string& sourceFilename,
                                    const std::string& destinationFilename) {
    uploader_.copy(sourceFilename, destinationFilename);
}

void S3AppcastStorage::deleteBinary(const std::string& key) { uploader_.deleteFullKey(key); }

void S3AppcastStorage::verify() { uploader_.verify(); }

} // namespace tarvo
