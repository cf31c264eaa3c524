/*
 * Optimises, numbers, legalises and serialises a straight-line list of shader instructions whose
 * registers are still named by meaning. OptimizeIr repeats three passes: copy propagation, move
 * coalescing and backward dead-code removal. The passes mark instructions dead, and each round
 * erases the marked ones. AllocateIr renumbers temporaries, globals and literals densely in order
 * of first use and records the mapping in an IrAllocation. Legalize adds helper movs and
 * temporaries so that each instruction obeys the bytecode's rules, and SerializeIr writes Direct3D
 * 9 tokens from the register files AllocateIr produces. Every helper assumes that an instruction
 * reads its sources before it writes its destination.
 */
#include "d3dx9/hlsl/ir.h"

#include <string.h>

#include <algorithm>

#include "d3d9/shader_program.h"

namespace standin {
namespace hlsl {
namespace {

// Register sources read through a swizzle: add and mul have two and every other op has one.
// Texld's second operand, its sampler, is not counted, so the liveness and copy passes see only
// its coordinates.
int SourceCount(const IrInstr& ins) { return ins.op == kOpAdd || ins.op == kOpMul ? 2 : 1; }

// Which of a source's four swizzled components the instruction reads.
uint8_t ReadMask(const IrInstr& ins) { return ins.op == kOpTexld ? 0x3 : ins.dst.mask; }

// Register components behind the swizzled components in `readMask`.
uint8_t RegisterComponents(const IrOperand& op, uint8_t readMask) {
  // Maps each read position through the swizzle. With swz {2,2,0,1} and readMask 0x3, both x and y
  // read register component z, so the result is 0x4.
  uint8_t comps = 0;
  for (int c = 0; c < 4; ++c)
    if (readMask & (1u << c)) comps |= static_cast<uint8_t>(1u << op.swz[c]);
  return comps;
}

// True when any counted source names register file/index and, after its swizzle, touches one of
// the register components in `comps`.
bool Reads(const IrInstr& ins, uint8_t file, uint16_t index, uint8_t comps) {
  for (int k = 0; k < SourceCount(ins); ++k) {
    const IrOperand& op = ins.src[k];
    if (op.file == file && op.index == index && (RegisterComponents(op, ReadMask(ins)) & comps))
      return true;
  }
  return false;
}

// True when the destination is file/index and its write mask overlaps `comps`; one shared
// component is enough.
bool Writes(const IrInstr& ins, uint8_t file, uint16_t index, uint8_t comps) {
  return ins.dst.file == file && ins.dst.index == index && (ins.dst.mask & comps);
}

// Reads of a temporary that holds a plain copy of a register that never
// changes (a constant, an input, a literal) read that register instead.
bool PropagateCopies(std::vector<IrInstr>& code) {
  // What one component of a temporary holds right now: component `comp` of register file/index,
  // negated when `neg`. An entry is valid only after a mov from a non-temporary and until the next
  // write to that component.
  struct Copy {
    bool valid = false;
    uint8_t file = 0;
    uint16_t index = 0;
    uint8_t comp = 0;
    bool neg = false;
  };
  static_assert(kMaxIrTemps <= 64, "copy table size");
  // Default member initialisers start every entry invalid, so a temporary read before any recorded
  // mov is left alone.
  Copy copies[kMaxIrTemps][4];
  bool changed = false;
  for (IrInstr& ins : code) {
    if (ins.dead) continue;
    const uint8_t readMask = ReadMask(ins);
    for (int k = 0; k < SourceCount(ins); ++k) {
      IrOperand& op = ins.src[k];
      if (op.file != kFileTemp) continue;
      const Copy* first = nullptr;
      bool ok = true;
      // Every read component must trace back to the same register with the same negation; one
      // unknown or mismatched component keeps the operand as it is.
      for (int c = 0; c < 4 && ok; ++c) {
        if (!(readMask & (1u << c))) continue;
        const Copy& copy = copies[op.index][op.swz[c]];
        if (!copy.valid)
          ok = false;
        else if (!first)
          first = &copy;
        else
          ok = copy.file == first->file && copy.index == first->index && copy.neg == first->neg;
      }
      if (!ok || !first) continue;
      IrOperand replaced = op;
      replaced.file = first->file;
      replaced.index = first->index;
      // Negations combine: a negated read of a temporary that holds -c2 reads c2 plain.
      replaced.neg = op.neg != first->neg;
      // Example: after mov r1.xy, c0.zw, a read of r1.y for an .x destination maps to component 3
      // of c0. The read positions get the copied components and the unread ones repeat the last of
      // them, giving c0 swizzled 3,3,3,3.
      uint8_t fill = 0;
      for (int c = 0; c < 4; ++c)
        if (readMask & (1u << c)) fill = replaced.swz[c] = copies[op.index][op.swz[c]].comp;
      for (int c = 0; c < 4; ++c)
        if (!(readMask & (1u << c))) replaced.swz[c] = fill;
      op = replaced;
      changed = true;
    }
    // The destination is recorded after the sources are rewritten. A mov whose temporary source
    // was just replaced by a non-temporary therefore records that register, so chains of copies
    // collapse in one walk. Any other write to a component forgets what it held.
    if (ins.dst.file == kFileTemp) {
      for (int c = 0; c < 4; ++c) {
        if (!(ins.dst.mask & (1u << c))) continue;
        Copy& copy = copies[ins.dst.index][c];
        copy = Copy();
        const IrOperand& src = ins.src[0];
        if (ins.op == kOpMov && src.file != kFileTemp) {
          copy.valid = true;
          copy.file = src.file;
          copy.index = src.index;
          copy.comp = src.swz[c];
          copy.neg = src.neg;
        }
      }
    }
  }
  return changed;
}

// MOV d, rB where rB was computed by one earlier instruction W and is not
// read afterwards: W writes d directly and the move goes.
bool CoalesceMoves(std::vector<IrInstr>& code) {
  bool changed = false;
  const size_t n = code.size();
  for (size_t i = 0; i < n; ++i) {
    const IrInstr& move = code[i];
    // Only a plain copy qualifies: a temporary source, no negation, each written component read
    // from the same component, and not a move of a register onto itself.
    if (move.dead || move.op != kOpMov) continue;
    const IrOperand& src = move.src[0];
    const uint8_t mask = move.dst.mask;
    if (src.file != kFileTemp || src.neg) continue;
    bool identity = true;
    for (int c = 0; c < 4; ++c)
      if ((mask & (1u << c)) && src.swz[c] != c) identity = false;
    if (!identity) continue;
    if (move.dst.file == kFileTemp && move.dst.index == src.index) continue;

    // Walks back to the nearest live writer of any of those components. If there is none, the
    // unsigned index wraps past zero and w >= i rejects the move. W must write exactly the moved
    // components, no more and no fewer.
    size_t w = i;
    while (w-- > 0)
      if (!code[w].dead && Writes(code[w], kFileTemp, src.index, mask)) break;
    if (w >= i || code[w].dst.mask != mask) continue;

    bool ok = true;
    // Between W and the move, nothing may read rB's moved components, which W would no longer
    // fill. Nothing may read d's moved components or write any part of d either, since d now
    // changes earlier.
    for (size_t j = w + 1; j < i && ok; ++j) {
      const IrInstr& between = code[j];
      if (between.dead) continue;
      if (Reads(between, kFileTemp, src.index, mask)) ok = false;
      if (Reads(between, move.dst.file, move.dst.index, mask) ||
          Writes(between, move.dst.file, move.dst.index, 0xF))
        ok = false;
    }
    // After the move, rB's moved components must stay unread until they are overwritten. `live`
    // drops each component as a later write replaces it, and the scan stops once none are left.
    uint8_t live = mask;
    for (size_t j = i + 1; j < n && ok && live; ++j) {
      const IrInstr& after = code[j];
      if (after.dead) continue;
      if (Reads(after, kFileTemp, src.index, live)) ok = false;
      if (after.dst.file == kFileTemp && after.dst.index == src.index)
        live = static_cast<uint8_t>(live & ~after.dst.mask);
    }
    if (!ok) continue;
    // W now writes d with its own mask, equal to the move's, and the move is marked dead for
    // OptimizeIr to erase.
    code[w].dst.file = move.dst.file;
    code[w].dst.index = move.dst.index;
    code[i].dead = true;
    changed = true;
  }
  return changed;
}

// Backwards liveness: the colour output is live at the end; an instruction
// none of whose written components is read later goes, and the others write
// only what is read.
bool RemoveDeadCode(std::vector<IrInstr>& code) {
  // Components of each temporary that some later instruction still reads, all unread at the start;
  // destinations outside the temporaries are never removed.
  uint8_t live[kMaxIrTemps] = {};
  bool changed = false;
  for (size_t i = code.size(); i-- > 0;) {
    IrInstr& ins = code[i];
    if (ins.dead) continue;
    if (ins.dst.file == kFileTemp) {
      // Example: mul r0, r1, c0 with only r0.x read later gets mask 0x1. Because ReadMask follows
      // the mask, its sources then count as reading only their x positions.
      const uint8_t used = ins.dst.mask & live[ins.dst.index];
      if (!used) {
        ins.dead = true;
        changed = true;
        continue;
      }
      if (used != ins.dst.mask) changed = true;
      ins.dst.mask = used;
      // The write ends those components' live range above this instruction. The sources, added
      // after, may revive them, since an instruction reads before it writes.
      live[ins.dst.index] = static_cast<uint8_t>(live[ins.dst.index] & ~used);
    }
    for (int k = 0; k < SourceCount(ins); ++k)
      if (ins.src[k].file == kFileTemp)
        live[ins.src[k].index] |= RegisterComponents(ins.src[k], ReadMask(ins));
  }
  return changed;
}

uint32_t PackSwizzle(const uint8_t swz[4]) { return MakeSwizzle(swz[0], swz[1], swz[2], swz[3]); }

}  // namespace

void OptimizeIr(std::vector<IrInstr>* code) {
  // Each pass only removes or simplifies, so this settles quickly; the bound
  // is a guard, not a tuning knob.
  for (int round = 0; round < 16; ++round) {
    bool changed = PropagateCopies(*code);
    // Each pass call sits on the left of || so short-circuiting never skips it once an earlier
    // pass has reported a change.
    changed = CoalesceMoves(*code) || changed;
    changed = RemoveDeadCode(*code) || changed;
    // Dead marks are erased after every round, so the next round's index walks see only live code.
    code->erase(std::remove_if(code->begin(), code->end(), [](const IrInstr& i) { return i.dead; }),
                code->end());
    if (!changed) break;
  }
}

void AllocateIr(std::vector<IrInstr>* code, const std::vector<LiteralValue>& pool,
                IrAllocation* out) {
  // Maps an IR temporary number to its dense r#, or -1 until first seen; literalMap does the same
  // for pool indices.
  int tempMap[kMaxIrTemps];
  for (int& t : tempMap) t = -1;
  std::vector<int> literalMap(pool.size(), -1);
  // Position of global `id` in `order`, appended on first use, so c# and s# follow the order in
  // which the code first reads each global; the search is linear.
  auto number = [](std::vector<int>& order, int id) {
    auto it = std::find(order.begin(), order.end(), id);
    if (it != order.end()) return static_cast<uint16_t>(it - order.begin());
    order.push_back(id);
    return static_cast<uint16_t>(order.size() - 1);
  };
  auto rewrite = [&](IrOperand& op) {
    switch (op.file) {
      case kFileTemp:
        // Temporaries are numbered as first met, sources before destination, counting from
        // out->tempCount: temporaries first seen as r7 then r3 become r0 and r1.
        if (tempMap[op.index] < 0) tempMap[op.index] = static_cast<int>(out->tempCount++);
        op.index = static_cast<uint16_t>(tempMap[op.index]);
        break;
      case kIrGlobalConst:
        op.file = kFileConst;
        op.index = number(out->constants, op.index);
        break;
      case kIrGlobalSampler:
        op.file = kFileSampler;
        op.index = number(out->samplers, op.index);
        break;
      case kFileLiteral:
        // Only literals the code reads are copied out of the pool, each one once.
        if (literalMap[op.index] < 0) {
          literalMap[op.index] = static_cast<int>(out->literals.size());
          out->literals.push_back(pool[op.index]);
        }
        op.index = static_cast<uint16_t>(literalMap[op.index]);
        break;
      default: break;
    }
  };
  for (IrInstr& ins : *code) {
    rewrite(ins.src[0]);
    // A mov's second operand is unused and is left unnumbered.
    if (ins.op != kOpMov) rewrite(ins.src[1]);
    rewrite(ins.dst);
  }
  out->instructionCount = static_cast<uint32_t>(code->size());
}

namespace {

bool IsPs2Swizzle(const uint8_t swz[4]) {
  const uint32_t packed = PackSwizzle(swz);
  return packed == kSwizzleIdentity || packed == 0x00 || packed == 0x55 || packed == 0xAA ||
         packed == 0xFF || packed == MakeSwizzle(1, 2, 0, 3) || packed == MakeSwizzle(2, 0, 1, 3) ||
         packed == MakeSwizzle(3, 2, 1, 0);
}

// A ps_2_0 swizzle that agrees with `swz` on the components in `readMask`.
bool FitPs2Swizzle(uint8_t swz[4], uint8_t readMask) {
  // The swizzles ps_2_0 allows: identity, the four replicates and three fixed rearrangements.
  // Identity comes first so that it wins whenever it fits.
  static const uint8_t kLegal[8][4] = {{0, 1, 2, 3}, {0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2},
                                       {3, 3, 3, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {3, 2, 1, 0}};
  for (const auto& legal : kLegal) {
    bool fits = true;
    // Only read components must agree; the others are free. Example: swz {1,3,0,2} read on x alone
    // fails identity and the first replicate, then fits {1,1,1,1}. With an empty readMask the
    // identity fits.
    for (int c = 0; c < 4; ++c)
      if ((readMask & (1u << c)) && legal[c] != swz[c]) fits = false;
    if (fits) {
      memcpy(swz, legal, 4);
      return true;
    }
  }
  return false;
}

bool NewTemp(uint16_t* tempTop, uint16_t* index) {
  // Fails once kMaxIrTemps temporaries are in use, leaving *tempTop unchanged; otherwise hands out
  // the next number.
  if (*tempTop >= kMaxIrTemps) return false;
  *index = (*tempTop)++;
  return true;
}

// Movs that copy the components `readMask` of `src` one by one (each with a
// replicate swizzle) into temporary `temp`.
void CopyComponents(const IrOperand& src, uint8_t readMask, uint16_t temp,
                    std::vector<IrInstr>* out) {
  // Each mov writes one component c and replicates source component swz[c], a form ps_2_0 accepts.
  // The temporary then holds in position c what `src` read there, and can be read with the
  // identity swizzle. The whole operand is copied, negation included.
  for (int c = 0; c < 4; ++c) {
    if (!(readMask & (1u << c))) continue;
    IrInstr mov;
    mov.op = kOpMov;
    mov.dst.file = kFileTemp;
    mov.dst.index = temp;
    mov.dst.mask = static_cast<uint8_t>(1u << c);
    mov.src[0] = src;
    for (uint8_t& s : mov.src[0].swz) s = src.swz[c];
    out->push_back(mov);
  }
}

// `ins` (a texld) writing a temporary of its own (the whole of it when
// `whole`), then a mov of that temporary to where the code wanted it.
bool TexldThroughTemp(IrInstr ins, bool whole, uint16_t* tempTop, std::vector<IrInstr>* out) {
  uint16_t temp;
  if (!NewTemp(tempTop, &temp)) return false;
  IrInstr mov;
  mov.op = kOpMov;
  // The mov keeps the original destination and mask, and reads the new temporary with the default
  // identity swizzle. `ins` is a copy, so redirecting it leaves the caller's instruction alone.
  mov.dst = ins.dst;
  mov.src[0].file = kFileTemp;
  mov.src[0].index = temp;
  ins.dst.file = kFileTemp;
  ins.dst.index = temp;
  if (whole) ins.dst.mask = 0xF;
  out->push_back(ins);
  out->push_back(mov);
  return true;
}

}  // namespace

bool Legalize(std::vector<IrInstr>* code, uint16_t* tempTop, bool ps2) {
  // The parser reuses a temporary once its scope ends, so where its last
  // scope left *tempTop says nothing of what the code holds: a new
  // temporary goes above every one the code uses, or it would overwrite a
  // local that is still to be read.
  for (const IrInstr& ins : *code) {
    if (ins.dst.file == kFileTemp) *tempTop = std::max<uint16_t>(*tempTop, ins.dst.index + 1);
    for (int k = 0; k < SourceCount(ins); ++k)
      if (ins.src[k].file == kFileTemp)
        *tempTop = std::max<uint16_t>(*tempTop, ins.src[k].index + 1);
  }
  std::vector<IrInstr> out;
  out.reserve(code->size() + 8);
  // Each instruction is copied and rebuilt into `out`, with any helper movs pushed before it.
  for (IrInstr ins : *code) {
    if (ins.op == kOpTexld && !ps2) {
      // texld writes a temporary; its coordinates read as they are where
      // the code reads their u and v only.
      IrOperand& uv = ins.src[0];
      // Only u and v are read, so coordinates whose x and y are read straight get the identity
      // swizzle; other coordinate swizzles stay.
      if (uv.swz[0] == 0 && uv.swz[1] == 1)
        for (int c = 0; c < 4; ++c) uv.swz[c] = static_cast<uint8_t>(c);
      if (ins.dst.file != kFileTemp) {
        if (!TexldThroughTemp(ins, false, tempTop, &out)) return false;
        continue;
      }
      out.push_back(ins);
      continue;
    }
    if (!ps2) {
      out.push_back(ins);
      continue;
    }
    if (ins.op == kOpTexld) {
      // Coordinates straight from t# or r#, read as they are.
      IrOperand& uv = ins.src[0];
      // Anything else (another file, a negation, a rearranged u or v) is first copied into the x
      // and y of a fresh temporary by two replicate movs.
      if ((uv.file == kFileTemp || uv.file == kFileTexcoord) && !uv.neg && uv.swz[0] == 0 &&
          uv.swz[1] == 1) {
        for (int c = 0; c < 4; ++c) uv.swz[c] = static_cast<uint8_t>(c);
      } else {
        uint16_t temp;
        if (!NewTemp(tempTop, &temp)) return false;
        CopyComponents(uv, 0x3, temp, &out);
        uv = IrOperand();
        uv.file = kFileTemp;
        uv.index = temp;
      }
      // The whole of a temporary, moved on where the code wanted it.
      if (ins.dst.file != kFileTemp || ins.dst.mask != 0xF) {
        if (!TexldThroughTemp(ins, true, tempTop, &out)) return false;
        continue;
      }
      out.push_back(ins);
      continue;
    }
    for (int k = 0; k < SourceCount(ins); ++k) {
      IrOperand& op = ins.src[k];
      // For these ops the destination mask is the source's read mask. A source that no allowed
      // swizzle matches on it is copied into a fresh temporary and read from there plain.
      if (FitPs2Swizzle(op.swz, ins.dst.mask)) continue;
      uint16_t temp;
      if (!NewTemp(tempTop, &temp)) return false;
      CopyComponents(op, ins.dst.mask, temp, &out);  // the movs carry its negation
      op = IrOperand();
      op.file = kFileTemp;
      op.index = temp;
    }
    out.push_back(ins);
  }

  if (!ps2) {
    *code = std::move(out);
    return true;
  }
  // oC0: one plain mov of the whole register, or the result gathered in a
  // temporary and moved there at the end.
  int writes = 0;
  // `only` points into `out` and is read before `out` is changed below.
  const IrInstr* only = nullptr;
  for (const IrInstr& ins : out)
    if (ins.dst.file == kFileOutput) {
      ++writes;
      only = &ins;
    }
  // Plain means exactly one write: a whole-register mov with no negation and the identity swizzle.
  // Anything else, such as two partial writes, goes through a temporary.
  const bool plain = writes == 1 && only->op == kOpMov && only->dst.mask == 0xF &&
                     !only->src[0].neg && IsPs2Swizzle(only->src[0].swz) &&
                     PackSwizzle(only->src[0].swz) == kSwizzleIdentity;
  if (writes > 0 && !plain) {
    uint16_t temp;
    if (!NewTemp(tempTop, &temp)) return false;
    // Every output write is redirected to the one temporary, and a single whole mov to oC0 is
    // appended after all of them.
    for (IrInstr& ins : out)
      if (ins.dst.file == kFileOutput) {
        ins.dst.file = kFileTemp;
        ins.dst.index = temp;
      }
    IrInstr mov;
    mov.op = kOpMov;
    mov.dst.file = kFileOutput;
    mov.dst.index = 0;
    mov.dst.mask = 0xF;
    mov.src[0].file = kFileTemp;
    mov.src[0].index = temp;
    out.push_back(mov);
  }
  *code = std::move(out);
  return true;
}

void SerializeIr(const std::vector<IrInstr>& code, const IrAllocation& allocation, DWORD version,
                 const std::vector<DWORD>& comment, std::vector<DWORD>* tokens) {
  // Versions from ps_3_0 on read their inputs from v# with usage declarations, and `ps30` picks
  // that layout throughout.
  const bool ps30 = version >= kPs30Version;
  // Literals take the c# right after the application's constants: with three constants, literal 0
  // becomes def c3.
  const uint32_t literalBase = static_cast<uint32_t>(allocation.constants.size());
  tokens->clear();
  tokens->push_back(version);
  tokens->insert(tokens->end(), comment.begin(), comment.end());
  for (size_t i = 0; i < allocation.literals.size(); ++i) {
    // def has five tokens after its instruction token: the destination, then the bit patterns of
    // the four floats.
    tokens->push_back(InstructionToken(kOpDef, 5));
    tokens->push_back(DestToken(kRegConst, literalBase + static_cast<uint32_t>(i)));
    for (float f : allocation.literals[i].v) {
      DWORD bits;
      memcpy(&bits, &f, sizeof bits);
      tokens->push_back(bits);
    }
  }

  // The components of each input the code reads, and the v# each gets in ps_3_0.
  uint8_t texcoordRead[kMaxShaderTexcoords] = {}, colorRead[kMaxShaderColors] = {};
  uint32_t samplers = 0;
  // Texld coordinates count only their u and v (ReadMask 0x3), so a texcoord read only by texld is
  // declared with the components its swizzle maps those two to.
  for (const IrInstr& ins : code) {
    for (int k = 0; k < SourceCount(ins); ++k) {
      const IrOperand& op = ins.src[k];
      const uint8_t comps = RegisterComponents(op, ReadMask(ins));
      if (op.file == kFileTexcoord) texcoordRead[op.index] |= comps;
      if (op.file == kFileColor) colorRead[op.index] |= comps;
    }
    // After allocation, texld's second source is an s#, recorded as one bit per sampler for the
    // declarations below.
    if (ins.op == kOpTexld) samplers |= 1u << ins.src[1].index;
  }
  uint32_t texcoordInput[kMaxShaderTexcoords] = {}, colorInput[kMaxShaderColors] = {};
  uint32_t nextInput = 0;
  for (uint32_t i = 0; i < kMaxShaderTexcoords; ++i) {
    if (!texcoordRead[i]) continue;
    // Example under ps_3_0: reading texcoord 2 and color 0 declares texcoord 2 as v0 and color 0
    // as v1; earlier versions keep t2 and v0.
    texcoordInput[i] = ps30 ? nextInput++ : i;
    tokens->push_back(InstructionToken(kOpDcl, 2));
    tokens->push_back(ps30 ? DclUsageToken(kUsageTexcoord, i) : kDclToken);
    tokens->push_back(DestToken(ps30 ? kRegInput : kRegTexture, texcoordInput[i], texcoordRead[i]));
  }
  for (uint32_t i = 0; i < kMaxShaderColors; ++i) {
    if (!colorRead[i]) continue;
    colorInput[i] = ps30 ? nextInput++ : i;
    tokens->push_back(InstructionToken(kOpDcl, 2));
    tokens->push_back(ps30 ? DclUsageToken(kUsageColor, i) : kDclToken);
    tokens->push_back(DestToken(kRegInput, colorInput[i], colorRead[i]));
  }
  for (uint32_t s = 0; s < kMaxShaderSamplers; ++s) {
    if (!(samplers & (1u << s))) continue;
    tokens->push_back(InstructionToken(kOpDcl, 2));
    tokens->push_back(kDclToken | kSamplerType2D);
    tokens->push_back(DestToken(kRegSampler, s));
  }

  auto registerOf = [&](const IrOperand& op, uint32_t* type, uint32_t* index) {
    *index = op.index;
    switch (op.file) {
      case kFileTemp: *type = kRegTemp; break;
      case kFileConst: *type = kRegConst; break;
      case kFileLiteral:
        *type = kRegConst;
        *index = literalBase + op.index;
        break;
      case kFileTexcoord:
        *type = ps30 ? kRegInput : kRegTexture;
        *index = texcoordInput[op.index];
        break;
      case kFileColor:
        *type = kRegInput;
        *index = colorInput[op.index];
        break;
      case kFileSampler: *type = kRegSampler; break;
      default: *type = kRegColorOut; break;
    }
  };
  for (const IrInstr& ins : code) {
    // SourceCount counts one source for texld, but its tokens carry both the coordinates and the
    // sampler.
    const uint32_t sources = ins.op == kOpTexld ? 2 : static_cast<uint32_t>(SourceCount(ins));
    tokens->push_back(InstructionToken(ins.op, 1 + sources));
    uint32_t type, index;
    registerOf(ins.dst, &type, &index);
    tokens->push_back(DestToken(type, index, ins.dst.mask));
    for (uint32_t k = 0; k < sources; ++k) {
      const IrOperand& op = ins.src[k];
      registerOf(op, &type, &index);
      const bool sampler = op.file == kFileSampler;
      // A sampler source is written with the identity swizzle, whatever its operand holds.
      tokens->push_back(SourceToken(type, index, sampler ? kSwizzleIdentity : PackSwizzle(op.swz),
                                    op.neg ? kSrcNegate : kSrcNone));
    }
  }
  tokens->push_back(kShaderEndToken);
}

}  // namespace hlsl
}  // namespace standin
