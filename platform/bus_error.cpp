/*
 * Holds one optional bus error per thread, so threads do not overwrite each other's.
 */
#include "platform/bus_error.h"

#include <utility>

namespace {
thread_local std::optional<BusError> lastBusError;
}  // namespace

void KeepLastBusError(std::optional<BusError> error) {
  lastBusError = std::move(error);
}

const std::optional<BusError>& LastBusError() {
  return lastBusError;
}
