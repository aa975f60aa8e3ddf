// Uploads one file to an S3-compatible bucket through the uploader and reports the time and
// this process's peak memory.
//   S3UploadBench <endpoint> <bucket> <file> <access key id> <secret>
// bench/s3-upload runs it side by side with `aws s3 cp` against a local server.

#include "TarvoCore/Services/ReleaseUploader/S3Uploader.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: S3UploadBench <endpoint> <bucket> <file> <access key id> <secret>\n");
        return 64;
    }
    tarvo::S3Configuration configuration{.bucket = argv[2],
                                         .region = "us-east-1",
                                         .endpoint = tarvo::Url::parse(argv[1]),
                                         .pathPrefix = std::nullopt,
                                         .publicBaseURL = tarvo::Url::constant("https://downloads.example.com"),
                                         .appcastPath = "appcast.xml"};
    tarvo::S3Uploader uploader(configuration, {argv[4], tarvo::SecretText(argv[5])});

    const std::filesystem::path file = argv[3];
    const auto size = std::filesystem::file_size(file);
    const auto start = std::chrono::steady_clock::now();
    try {
        uploader.upload(file, file.filename().string(), "application/octet-stream");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "upload failed: %s\n", error.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("tarvo: %.0f MiB in %.2f s (%.0f MiB/s), peak memory %.1f MiB\n", size / 1048576.0, seconds,
                size / 1048576.0 / seconds, peakKiB() / 1024.0);
    return 0;
}
