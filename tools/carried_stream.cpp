#include "tools/carried_stream.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "tools/pack_files.h"

namespace quorvik::pack {

namespace {

PackError NotReadable(const std::filesystem::path& path) {
  const int error = elf_errno();
  return PackError(path.string() + ": begins as an executable but cannot be read as one" +
                   (error != 0 ? std::string(": ") + elf_errmsg(error) : std::string()));
}

struct ElfEnd {
  void operator()(Elf* elf) const { elf_end(elf); }
};

}  // namespace

bool IsExecutableFile(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0;
}

std::optional<std::vector<std::uint8_t>> CarriedStream(std::span<const std::uint8_t> bytes,
                                                       const std::filesystem::path& path) {
  elf_version(EV_CURRENT);
  // The library reads the image in place and never writes to it.
  std::unique_ptr<Elf, ElfEnd> elf(
      elf_memory(const_cast<char*>(reinterpret_cast<const char*>(bytes.data())), bytes.size()));
  std::size_t namesSection = 0;
  std::size_t sections = 0;
  GElf_Ehdr file;
  if (elf == nullptr || elf_kind(elf.get()) != ELF_K_ELF ||
      gelf_getehdr(elf.get(), &file) == nullptr || elf_getshdrnum(elf.get(), &sections) != 0 ||
      elf_getshdrstrndx(elf.get(), &namesSection) != 0) {
    throw NotReadable(path);
  }
  // The library takes a table that lies past the end of a cut file for an empty one.
  if (file.e_shoff == 0 || file.e_shoff > bytes.size() ||
      sections > (bytes.size() - file.e_shoff) / std::max<std::size_t>(file.e_shentsize, 1)) {
    throw PackError(path.string() + ": an executable whose section table is missing or cut off");
  }
  for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section != nullptr;
       section = elf_nextscn(elf.get(), section)) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr) {
      throw NotReadable(path);
    }
    const char* name = elf_strptr(elf.get(), namesSection, header.sh_name);
    if (name == nullptr || std::strcmp(name, kCarriedStreamSection) != 0) {
      continue;
    }
    const Elf_Data* data = header.sh_type == SHT_PROGBITS ? elf_getdata(section, nullptr) : nullptr;
    if (data == nullptr || data->d_buf == nullptr) {
      throw PackError(path.string() + ": the section " + kCarriedStreamSection +
                      " holds no bytes in the file");
    }
    const auto* first = static_cast<const std::uint8_t*>(data->d_buf);
    return std::vector<std::uint8_t>(first, first + data->d_size);
  }
  return std::nullopt;
}

}  // namespace quorvik::pack
