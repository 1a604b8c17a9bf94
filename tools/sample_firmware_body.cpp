/*
 * Generates a body that resembles firmware, aiming at seven tenths small machine-code functions
 * and the rest tables and texts. Function adds code and Tables adds data to one BodyWriter, with
 * the choices drawn from one Random. The list of function addresses links the two: calls and table
 * pointers take their targets from it, so it must hold an entry before Tables runs. Both stages
 * write whole units and may overshoot; Take cuts the body to length.
 */
#include "tools/sample_firmware_body.h"

#include <array>
#include <cmath>
#include <string>

#include "wire/code_block_layout.h"

namespace quorvik::pack {

namespace {

// splitmix64: small, and the same sequence on every host.
class Random {
 public:
  std::uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // `bound` must not be 0. The remainder favours small values slightly, which does not matter for
  // sample data.
  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }

 private:
  // With a fixed seed, each new Random repeats the same sequence.
  std::uint64_t state_ = 0x5EEDC0DE;
};

// The body follows the header in flash, so its first byte sits sizeof(CodeBlockHeader) = 92 bytes
// past the block's start; call targets count from here.
constexpr std::uint32_t kLoadAddress = wire::kCodeFlashAddress + sizeof(wire::CodeBlockHeader);

// Registers of a 32-register load-store machine, by their usual roles.
enum : std::uint32_t {
  kZero = 0,
  kV0 = 2,
  kA0 = 4,
  kT0 = 8,
  kS0 = 16,
  kGp = 28,
  kSp = 29,
  kRa = 31
};

// The mask keeps the low 16 bits, so callers may pass a wrapped negative or a full address: kAddiu
// with kSp, kSp and -32 gives 0x27BDFFE0.
std::uint32_t Immediate(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
std::uint32_t Register(std::uint32_t rs, std::uint32_t rt, std::uint32_t rd, std::uint32_t funct) {
  return (rs << 21) | (rt << 16) | (rd << 11) | funct;
}
// Stores the word index in 26 bits; the address's two low bits, zero for aligned code, and its top
// four are dropped.
std::uint32_t Jump(std::uint32_t op, std::uint32_t address) {
  return (op << 26) | ((address >> 2) & 0x03FFFFFF);
}

constexpr std::uint32_t kAddiu = 0x09, kLw = 0x23, kSw = 0x2B, kLui = 0x0F, kOri = 0x0D,
                        kBeq = 0x04, kBne = 0x05, kJal = 0x03, kAndi = 0x0C, kLbu = 0x24,
                        kSb = 0x28, kSlti = 0x0A;
// Function codes for Register, whose op field is 0. Their numbering is separate from the opcodes
// above: 0x23 is kLw there and kSubu here.
constexpr std::uint32_t kAddu = 0x21, kSubu = 0x23, kAnd = 0x24, kOr = 0x25, kSlt = 0x2A,
                        kJr = 0x08;

class BodyWriter {
 public:
  explicit BodyWriter(std::size_t size) { bytes_.reserve(size); }

  std::size_t Size() const { return bytes_.size(); }
  std::uint32_t Address() const { return kLoadAddress + static_cast<std::uint32_t>(Size()); }
  void Word(std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes_.push_back(static_cast<std::uint8_t>(word >> shift));
    }
  }
  void Half(std::uint16_t half) {
    bytes_.push_back(static_cast<std::uint8_t>(half));
    bytes_.push_back(static_cast<std::uint8_t>(half >> 8));
  }
  // Ends the text with a zero byte and pads to a word: "abc" takes 4 bytes, "abcd" 8.
  void Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    while (bytes_.size() % 4 != 0) {
      bytes_.push_back(0);
    }
  }
  std::vector<std::uint8_t> Take(std::size_t size) {
    bytes_.resize(size, 0xFF);
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::uint32_t AnyTemporary(Random& random) {
  return kT0 + random.Below(8);
}
std::uint32_t AnySaved(Random& random) {
  return kS0 + random.Below(8);
}

// One statement of a function body: loads and stores off the frame and globals, arithmetic,
// short branches and calls to functions written before.
void Statement(BodyWriter& out, Random& random, const std::vector<std::uint32_t>& functions) {
  const std::uint32_t t = AnyTemporary(random);
  const std::uint32_t s = AnySaved(random);
  switch (random.Below(10)) {
    case 0:
    case 1:
      out.Word(Immediate(kLw, kSp, t, 16 + 4 * random.Below(8)));
      break;
    case 2:
      out.Word(Immediate(kSw, s, t, 4 * random.Below(16)));
      break;
    case 3:
      // As a signed 16-bit offset 0x8000 is -32768, so these loads use offsets from -32768 to
      // -30724 off kGp.
      out.Word(Immediate(kLw, kGp, t, 0x8000 + 4 * random.Below(512)));
      break;
    case 4:
      out.Word(Register(s, t, AnyTemporary(random), random.Below(2) == 0 ? kAddu : kSubu));
      break;
    case 5:
      out.Word(Immediate(kAddiu, s, s, random.Below(2) == 0 ? 1 : 4));
      break;
    case 6:
      out.Word(Immediate(random.Below(2) == 0 ? kBeq : kBne, t, kZero, 2 + random.Below(12)));
      out.Word(0);  // delay slot
      break;
    case 7:
      if (!functions.empty()) {
        out.Word(Register(s, kZero, kA0, kOr));
        // Picks among the latest 24 entries at most: with 30, indexes 6 to 29. The last entry is
        // the function being written, so it may call itself.
        out.Word(
            Jump(kJal, functions[functions.size() - 1 -
                                 random.Below(std::min<std::uint32_t>(functions.size(), 24))]));
        out.Word(0);
        out.Word(Register(kV0, kZero, t, kOr));
      }
      break;
    case 8: {
      const std::uint32_t global = 0x80500000 + 4 * random.Below(4096);
      out.Word(Immediate(kLui, kZero, t, global >> 16));
      // Immediate drops the upper half: 0x80501234 is built from 0x8050 and 0x1234.
      out.Word(Immediate(kOri, t, t, global));
      out.Word(Immediate(random.Below(2) == 0 ? kLbu : kSb, t, AnyTemporary(random), 0));
      break;
    }
    default:
      out.Word(Immediate(random.Below(2) == 0 ? kAndi : kSlti, t, t, 1u << random.Below(8)));
      out.Word(Register(t, s, AnyTemporary(random), random.Below(2) == 0 ? kAnd : kSlt));
      break;
  }
}

void Function(BodyWriter& out, Random& random, std::vector<std::uint32_t>& functions) {
  functions.push_back(out.Address());
  const std::uint32_t saved = 1 + random.Below(4);
  // With 3 saved registers and a draw of 1 the frame is 48 bytes: the return address at 44, the
  // saved registers at 40, 36 and 32. The restoring loads below have to use the same offsets.
  const std::uint32_t frame = 8 * (2 + saved + random.Below(4));
  out.Word(Immediate(kAddiu, kSp, kSp, -frame));
  out.Word(Immediate(kSw, kSp, kRa, frame - 4));
  for (std::uint32_t i = 0; i < saved; ++i) {
    out.Word(Immediate(kSw, kSp, kS0 + i, frame - 8 - 4 * i));
  }
  for (std::uint32_t i = 0, statements = 4 + random.Below(40); i < statements; ++i) {
    Statement(out, random, functions);
  }
  for (std::uint32_t i = 0; i < saved; ++i) {
    out.Word(Immediate(kLw, kSp, kS0 + i, frame - 8 - 4 * i));
  }
  out.Word(Immediate(kLw, kSp, kRa, frame - 4));
  out.Word(Register(kRa, kZero, kZero, kJr));
  // Sits in the delay slot of the jump, so the frame is released before the caller continues.
  out.Word(Immediate(kAddiu, kSp, kSp, frame));
}

// Constant data as firmware carries it: a sine table, a table of records, jump tables and the
// texts of its messages.
void Tables(BodyWriter& out, Random& random, const std::vector<std::uint32_t>& functions,
            std::size_t size) {
  static const std::array<const char*, 16> kWords = {
      "flash", "sector",  "erase", "write", "verify", "timeout", "boot",  "config",
      "error", "channel", "link",  "reset", "bank",   "invalid", "ready", "checksum"};
  while (out.Size() < size) {
    for (int i = 0; i < 1024; ++i) {
      const double angle = 2 * 3.14159265358979 * i / 1024;
      // Goes through int16_t first, because converting a negative double straight to an unsigned
      // type is undefined. Entry 256 is the peak, 32767.
      out.Half(static_cast<std::uint16_t>(static_cast<std::int16_t>(32767 * std::sin(angle))));
    }
    for (int i = 0; i < 512; ++i) {
      out.Word(static_cast<std::uint32_t>(i));
      out.Word(0x00010000u * random.Below(16) + 100 * random.Below(50));
      out.Word(functions[random.Below(static_cast<std::uint32_t>(functions.size()))]);
      out.Word(random.Below(4) == 0 ? static_cast<std::uint32_t>(random.Next()) : 0);
    }
    for (int i = 0; i < 256; ++i) {
      out.Word(functions[random.Below(static_cast<std::uint32_t>(functions.size()))]);
    }
    for (int i = 0; i < 400; ++i) {
      std::string text = kWords[random.Below(kWords.size())];
      for (std::uint32_t words = 1 + random.Below(5); words > 0; --words) {
        text += std::string(" ") + kWords[random.Below(kWords.size())];
      }
      out.Text(text + " %d");
    }
  }
}

}  // namespace

std::vector<std::uint8_t> SampleFirmwareBody(std::size_t size) {
  BodyWriter out(size);
  Random random;
  std::vector<std::uint32_t> functions;
  // Dividing first avoids overflow and rounds down: 25 gives 14, and a size under 10 gives 0.
  const std::size_t codeSize = size / 10 * 7;
  while (out.Size() < codeSize) {
    Function(out, random, functions);
  }
  // Below 10 bytes no function was written; the body's start then serves as the address, since
  // drawing from an empty list would divide by 0.
  if (functions.empty()) {
    functions.push_back(kLoadAddress);
  }
  Tables(out, random, functions, size);
  return out.Take(size);
}

}  // namespace quorvik::pack
