/*
 * Carries one programming run through its steps in a fixed order, each using what earlier ones
 * produced. ExitWithMessage ends it on success as on failure, so control never returns to the
 * caller.
 */
#include "run/run_programming.h"

#include "console/console.h"
#include "image/block_crc.h"
#include "image/code_block.h"
#include "image/code_image.h"
#include "run_end/termination.h"
#include "server_steps/access_identity.h"
#include "server_steps/code_programming.h"
#include "server_steps/device_selection.h"
#include "server_steps/server_connection.h"

namespace quorvik {

namespace {
constexpr char kBanner[] =
    "Quorvik R7 code flash programmer - Copyright (c) 2026 Quorvik Engineering";
}

void RunProgramming() {
  WriteLine(kBanner);
  image::BuildCrcTable();
  // Only S_OK passes; another success code such as S_FALSE ends the run too.
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) {
    ExitWithMessage(Failure, "FAILED TO INITIALISE COM");
  }
  // The image is loaded and validated before the server is contacted.
  image::CodeImage image = image::LoadCodeImage();
  image::ValidateCodeBlock(image);
  IServer* server = ConnectServer();
  if (!CheckServerVersion(server, 2, 13, 2)) {
    ExitWithMessage(Failure, "UNABLE TO CONTINUE - REQUIRE SERVER VERSION 2.13.2 or better");
  }
  const DeviceRecord device = SelectDevice(server);
  const std::uint16_t identityId = SelectAccessIdentity(server, device);
  ProgramAndResetDevice(server, device, identityId, image);
  ExitWithMessage(Success, "PROGRAMMING SUCCESSFUL");
}

}  // namespace quorvik
