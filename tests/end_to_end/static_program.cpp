#include "static_program.h"

#include "read_to_end.h"

#include <cstdint>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The program is built for the machine this test runs on, so its fields are in this
// machine's byte order. False if a program header is missing or is PT_INTERP.
template <typename Header, typename ProgramHeader>
bool ReadableWithoutInterpreter(const std::string &file)
{
    Header header;
    if (file.size() < sizeof header) {
        return false;
    }
    std::memcpy(&header, file.data(), sizeof header);
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        const std::uint64_t offset = header.e_phoff + i * header.e_phentsize;
        ProgramHeader entry;
        if (offset > file.size() || file.size() - offset < sizeof entry) {
            return false;
        }
        std::memcpy(&entry, file.data() + static_cast<std::size_t>(offset), sizeof entry);
        if (entry.p_type == PT_INTERP) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsStaticProgram(const std::string &path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const std::string file = ReadToEnd(descriptor);
    close(descriptor);
    if (file.size() < EI_NIDENT || file.compare(0, SELFMAG, ELFMAG) != 0) {
        return false;
    }
    switch (file[EI_CLASS]) {
    case ELFCLASS32:
        return ReadableWithoutInterpreter<Elf32_Ehdr, Elf32_Phdr>(file);
    case ELFCLASS64:
        return ReadableWithoutInterpreter<Elf64_Ehdr, Elf64_Phdr>(file);
    default:
        return false;
    }
}
