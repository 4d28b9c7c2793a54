// The fuzz targets' main where libFuzzer is absent (GCC, the other architectures, the release
// and sanitizer builds): calls LLVMFuzzerTestOneInput once on each file named, and on each
// file in each folder named, in the order of their names, as libFuzzer does with the files
// and folders of a corpus. An input that breaks an oracle aborts, so the test fails; no input
// at all fails too, so a wrong path cannot pass.

#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path named(argv[i]);
        if (!std::filesystem::is_directory(named)) {
            inputs.push_back(named);
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (const auto &entry : std::filesystem::directory_iterator(named)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...: no input found\n", argv[0]);
        return 2;
    }
    for (const std::filesystem::path &path : inputs) {
        std::vector<std::uint8_t> bytes = ReadFile(path);
        const std::size_t size = bytes.size();
        bytes.push_back(0);  // so that even an empty input has an address, as under libFuzzer
        std::printf("%s (%zu bytes)\n", path.c_str(), size);
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(bytes.data(), size);
    }
    std::printf("%zu inputs, each as the oracles say\n", inputs.size());
    return 0;
}
