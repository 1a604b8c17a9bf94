/*
 * Answers the resource calls from one resource held in memory and logs each call. SetFakeResource
 * comes first: it sets the answers and empties the log. Find and load both hand out the address of
 * `blob`, through which the later calls reach the size and bytes.
 */
#include "tests/image/fake_resources.h"

#include <utility>

namespace {
FakeResource fake;
ResourceBlob blob;
std::vector<std::string> calls;
}  // namespace

void SetFakeResource(FakeResource resource) {
  fake = std::move(resource);
  // Points into `fake`, not the moved-from parameter, so it holds until the next SetFakeResource.
  blob = ResourceBlob{"IMAGE", 1001, fake.bytes.data(),
                      fake.reportedSize.value_or(static_cast<DWORD>(fake.bytes.size()))};
  calls.clear();
}

const std::vector<std::string>& FakeResourceCalls() {
  return calls;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  // The lookup accepts whatever name and type it is given; a wrong one shows in this log.
  calls.push_back("find " + (IS_INTRESOURCE(type) ? std::string("#") : std::string(type)) + " " +
                  (IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<std::uintptr_t>(name))
                                        : std::string(name)) +
                  (module == nullptr ? "" : " in another module"));
  return fake.present ? &blob : nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  calls.push_back("size");
  return resource->size;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  calls.push_back("load");
  return fake.loads ? resource : nullptr;
}

const void* LockResource(HGLOBAL data) {
  calls.push_back("lock");
  return fake.locks ? data->bytes : nullptr;
}
