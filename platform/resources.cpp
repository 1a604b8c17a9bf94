#include "platform/resources.h"

#include <cstring>

// The table of an executable that brings none: weak, so that an executable's own definition
// takes its place wherever either is linked.
[[gnu::weak]] std::span<const ResourceBlob> ModuleResources() {
  return {};
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (module != nullptr || !IS_INTRESOURCE(name) || IS_INTRESOURCE(type)) {
    return nullptr;
  }
  const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  for (const ResourceBlob& blob : ModuleResources()) {
    if (blob.id == id && std::strcmp(blob.type, type) == 0) {
      return &blob;
    }
  }
  return nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource == nullptr ? 0 : resource->size;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  return resource == nullptr || resource->bytes == nullptr ? nullptr : resource;
}

const void* LockResource(HGLOBAL data) {
  return data == nullptr ? nullptr : data->bytes;
}
