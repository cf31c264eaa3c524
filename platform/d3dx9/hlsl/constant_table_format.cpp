/*
 * Writes and reads the constant table that D3DX keeps inside a compiled shader as a comment block.
 * WriteConstantTable builds the table in a byte vector: a 28-byte header, then one 20-byte record
 * per constant, then each constant's name, type record and optional default, and finally the
 * target and creator strings. Every offset is counted from the header's start, and every field is
 * written little-endian. The finished bytes are emitted as words behind a comment token and the
 * FourCC. ReadConstantTable walks a token stream to the first such comment and checks every offset
 * against the table's size before reading through it.
 */
#include "d3dx9/hlsl/constant_table_format.h"

#include <stdio.h>
#include <string.h>

#include "d3d9/shader_program.h"

namespace standin {
namespace hlsl {
namespace {

constexpr uint32_t kHeaderBytes = 28, kInfoBytes = 20, kTypeBytes = 16;
constexpr char kCreator[] = "Show stand-in HLSL compiler";

// Writes least significant byte first, so the table is little-endian whatever the host's byte
// order.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Get32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Appends `bytes` at the end, padded to a word; returns where they start.
size_t Append(std::vector<uint8_t>& b, const void* bytes, size_t size) {
  const size_t at = b.size();
  b.resize(at + ((size + 3) & ~size_t{3}), 0);
  memcpy(b.data() + at, bytes, size);
  return at;
}

}  // namespace

void WriteConstantTable(const std::vector<ConstantInfo>& constants, DWORD version,
                        const char* target, std::vector<DWORD>* comment) {
  // The header and the record array are sized up front so that records can be filled in place
  // while their strings, types and defaults are appended behind them.
  std::vector<uint8_t> b(kHeaderBytes + kInfoBytes * constants.size(), 0);
  for (size_t i = 0; i < constants.size(); ++i) {
    const ConstantInfo& c = constants[i];
    const size_t info = kHeaderBytes + kInfoBytes * i;
    const size_t name = Append(b, c.name.c_str(), c.name.size() + 1);
    const bool sampler = c.kind == ConstantInfo::kSampler;
    std::vector<uint8_t> t(kTypeBytes, 0);
    // The type record is Class, Type, Rows, Columns and Elements. StructMembers and
    // StructMemberInfo stay 0.
    Put16(t, 0, sampler ? kClassObject : (c.columns == 1 ? kClassScalar : kClassVector));
    Put16(t, 2, sampler ? kTypeSampler2DParameter : kTypeFloatParameter);
    Put16(t, 4, 1);                                               // rows
    Put16(t, 6, static_cast<uint16_t>(sampler ? 1 : c.columns));  // columns
    Put16(t, 8, 1);                                               // elements
    const size_t typeAt = Append(b, t.data(), t.size());
    size_t defaultAt = 0;
    // An offset of 0 stands for no default. The header sits at 0, so no default can ever start
    // there, and the reader relies on this.
    if (!sampler && c.hasDefault) defaultAt = Append(b, c.defaultValue, sizeof c.defaultValue);
    Put32(b, info, static_cast<uint32_t>(name));
    Put16(b, info + 4, sampler ? kRegisterSetSampler : kRegisterSetFloat4);
    Put16(b, info + 6, static_cast<uint16_t>(c.registerIndex));
    // RegisterCount is 1, and the Reserved half-word after it stays 0.
    Put16(b, info + 8, 1);
    Put32(b, info + 12, static_cast<uint32_t>(typeAt));
    Put32(b, info + 16, static_cast<uint32_t>(defaultAt));
  }
  const size_t targetAt = Append(b, target, strlen(target) + 1);
  const size_t creatorAt = Append(b, kCreator, sizeof kCreator);
  Put32(b, 0, kHeaderBytes);
  Put32(b, 4, static_cast<uint32_t>(creatorAt));
  Put32(b, 8, version);
  Put32(b, 12, static_cast<uint32_t>(constants.size()));
  Put32(b, 16, kHeaderBytes);
  Put32(b, 20, 0);  // flags
  Put32(b, 24, static_cast<uint32_t>(targetAt));

  // The leading 1 counts the FourCC word, which the comment token's size includes. b.size() is
  // always a multiple of 4 here.
  const uint32_t words = static_cast<uint32_t>(1 + b.size() / 4);
  comment->clear();
  comment->push_back(CommentToken(words));
  comment->push_back(kConstantTableFourCC);
  for (size_t at = 0; at < b.size(); at += 4) comment->push_back(Get32(b.data() + at));
}

bool ReadConstantTable(const DWORD* code, size_t maxTokens, std::vector<ConstantInfo>* constants,
                       const uint8_t** table, size_t* tableBytes, char* error, size_t errorSize) {
  auto fail = [&](const char* reason) {
    if (error && errorSize) snprintf(error, errorSize, "%s", reason);
    return false;
  };
  constants->clear();
  if (!code || maxTokens < 2) return fail("no shader code");
  // Instructions are skipped by their length field, comments by their size.
  size_t pos = 1;
  while (pos < maxTokens && code[pos] != kShaderEndToken) {
    const DWORD token = code[pos];
    if ((token & 0xFFFF) == kOpComment) {
      // A comment's size sits in bits 16 to 30. The check below ensures that the FourCC word and
      // the whole body lie inside maxTokens.
      const size_t words = (token >> 16) & 0x7FFF;
      if (words > maxTokens - pos - 1) return fail("a comment runs past the code");
      if (words >= 1 && code[pos + 1] == kConstantTableFourCC) {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(code + pos + 2);
        const size_t bytes = (words - 1) * 4;
        if (bytes < kHeaderBytes || Get32(t) != kHeaderBytes)
          return fail("bad constant table header");
        const uint32_t count = Get32(t + 12), infoAt = Get32(t + 16);
        // The count is capped, and the record check divides rather than multiplies, so count times
        // 20 cannot overflow.
        if (count > 4096 || infoAt > bytes || (bytes - infoAt) / kInfoBytes < count)
          return fail("constant records outside the table");
        // A string is accepted only if its terminating NUL lies inside the table.
        auto stringAt = [&](uint32_t at, const char** out) {
          if (at >= bytes) return false;
          const void* end = memchr(t + at, 0, bytes - at);
          if (!end) return false;
          *out = reinterpret_cast<const char*>(t + at);
          return true;
        };
        for (uint32_t i = 0; i < count; ++i) {
          const uint8_t* info = t + infoAt + kInfoBytes * i;
          ConstantInfo c;
          const char* name;
          if (!stringAt(Get32(info), &name))
            return fail("a constant's name lies outside the table");
          c.name = name;
          const uint16_t set = Get16(info + 4);
          c.registerIndex = Get16(info + 6);
          const uint32_t typeAt = Get32(info + 12), defaultAt = Get32(info + 16);
          if (typeAt > bytes || bytes - typeAt < kTypeBytes)
            return fail("a type record lies outside the table");
          if (set == kRegisterSetSampler) {
            c.kind = ConstantInfo::kSampler;
          } else if (set == kRegisterSetFloat4) {
            c.kind = ConstantInfo::kFloat;
            // Columns are read at offset 6 of the type record. Samplers keep 0, as the writer's
            // ConstantInfo does.
            c.columns = Get16(t + typeAt + 6);
            if (c.columns < 1 || c.columns > 4)
              return fail("a float constant of other than 1 to 4 columns");
            if (defaultAt) {
              if (defaultAt > bytes || bytes - defaultAt < sizeof c.defaultValue)
                return fail("a default value lies outside the table");
              memcpy(c.defaultValue, t + defaultAt, sizeof c.defaultValue);
              c.hasDefault = true;
            }
          } else {
            return fail("bool and int constants are not implemented");
          }
          constants->push_back(c);
        }
        *table = t;
        *tableBytes = bytes;
        // Only the first 'CTAB' comment is read.
        return true;
      }
      pos += 1 + words;
      continue;
    }
    // Instructions other than comments give their length in bits 24 to 27.
    pos += 1 + ((token >> 24) & 0xF);
  }
  return fail("the code carries no constant table");
}

}  // namespace hlsl
}  // namespace standin
