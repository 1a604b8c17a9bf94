#include "platform/resources.h"

// Kept in a file of its own so that the linker takes it from the library only for an
// executable that brings no table of its own.
std::span<const ResourceBlob> ModuleResources() {
  return {};
}
