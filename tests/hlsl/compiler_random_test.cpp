// Random programs of the subset, each compiled and run through the reference
// interpreter and compared with the same program evaluated here, in the
// order the source gives. It exercises what hand-written cases reach only
// in part: swizzles on either side of an assignment, masks, broadcasts,
// truncation, constructors, compound assignment, and the optimiser's copy
// propagation, coalescing and dead code removal over all of them.
#include <gtest/gtest.h>

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "d3d9/shader_program.h"
#include "fake_device.h"
#include "support/com_ref.h"

using namespace standin;

namespace {

// One generated expression: text is its HLSL source, dim its component count, and v the value the
// program must give it, worked out here. Only the first dim entries of v matter, but scalar leaves
// fill all four, so reading any component of a scalar still gives its value.
struct Expr {
  std::string text;
  int dim = 4;
  float v[4] = {};
};

// vColor and k are uploaded through the constant table before the run, and kUv is fed in as
// texture coordinate 0. The generator folds the same numbers into its expected values.
const float kVColor[4] = {0.5f, 0.25f, 1.0f, 0.75f};
const float kK[4] = {2.0f, 3.0f, 4.0f, 5.0f};
const float kUv[4] = {0.25f, 0.5f, 0.0f, 1.0f};

// Mirrors the sampler handed to the interpreter: (u, v, 0.5, 1 - u). It is called both here, for
// expected values, and by RunPixelShader. At kUv it returns (0.25, 0.5, 0.5, 0.75).
void Sample(void*, uint32_t, const float coords[4], float, float rgba[4]) {
  rgba[0] = coords[0];
  rgba[1] = coords[1];
  rgba[2] = 0.5f;
  rgba[3] = 1.0f - coords[0];
}

class Generator {
 public:
  // A fixed seed makes each program reproducible from its seed alone.
  explicit Generator(unsigned seed) : rng_(seed) {}

  // A program and the colour it must produce.
  std::string Program(float expected[4]) {
    // The four locals start with the values their declarations below give them. For example, d =
    // vColor * k = (1, 0.75, 4, 3.75).
    float sample[4];
    Sample(nullptr, 0, kUv, 0.0f, sample);
    for (int c = 0; c < 4; ++c) {
      vars_[0][c] = kVColor[c];
      vars_[1][c] = kK[c];
      vars_[2][c] = sample[c];
      vars_[3][c] = kVColor[c] * kK[c];
    }
    std::string body =
        "  float4 a = vColor;\r\n  float4 b = k;\r\n  float4 c = tex2D(s, uv);\r\n"
        "  float4 d = vColor * k;\r\n";
    // Between 1 and 8 statements.
    const int statements = 1 + Rand(8);
    for (int i = 0; i < statements; ++i) body += Statement();
    // Built after the statements so that it reads the locals' final values. It is reshaped to four
    // components because main returns float4.
    Expr result = Reshape(Make(2), 4);
    for (int c = 0; c < 4; ++c) expected[c] = result.v[c];
    return "texture g_Texture;\r\nfloat4 vColor;\r\nfloat4 k;\r\n"
           "sampler s = sampler_state { Texture = <g_Texture>; };\r\n"
           "float4 main(float2 uv : TEXCOORD0) : COLOR0\r\n{\r\n" +
           body + "  return " + result.text + ";\r\n}\r\n";
  }

 private:
  // Uniform in [0, n - 1], so n must be at least 1.
  int Rand(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // comps holds indices 0 to 3. Either letter set is picked, since the compiler must accept both.
  static std::string Letters(const int* comps, int n, bool rgba) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (rgba ? "rgba" : "xyzw")[comps[i]];
    return s;
  }

  // Read components are drawn with repetition, so .xxz is possible. Any expression other than a
  // plain name is parenthesised so that the swizzle binds to all of it.
  Expr Swizzled(const Expr& e, int n, bool parenthesise) {
    int comps[4];
    for (int i = 0; i < n; ++i) comps[i] = Rand(e.dim);
    Expr out;
    out.dim = n;
    for (int i = 0; i < n; ++i) out.v[i] = e.v[comps[i]];
    out.text = (parenthesise ? "(" + e.text + ")" : e.text) + "." + Letters(comps, n, Rand(2));
    return out;
  }

  // The value as `n` components: as it is, or through a swizzle.
  Expr Reshape(const Expr& e, int n) {
    // A value that already has n components is kept two times in three. Otherwise it goes through
    // a swizzle, which may repeat or reorder components. A scalar literal becomes, for example,
    // (0.5).xxxx.
    if (e.dim == n && Rand(3) != 0) return e;
    return Swizzled(e, n, true);
  }

  Expr Variable(const std::string& name, const float* v, int dim) {
    Expr e;
    e.text = name;
    e.dim = dim;
    for (int c = 0; c < 4; ++c) e.v[c] = v[c];
    // In one read in three, a 1- to 4-component swizzle is taken of the variable.
    if (Rand(3) == 0) return Swizzled(e, 1 + Rand(4), false);
    return e;
  }

  Expr Leaf() {
    switch (Rand(6)) {
      case 0: {
        const int i = Rand(kLocals);
        return Variable(std::string(1, "abcd"[i]), vars_[i], 4);
      }
      case 1: return Variable("vColor", kVColor, 4);
      case 2: return Variable("k", kK, 4);
      case 3: return Variable("uv", kUv, 2);
      case 4: {
        static const float kLiterals[] = {0.5f, 2.0f, -1.25f, 3.0f, 0.25f, 1.0f};
        const float f = kLiterals[Rand(6)];
        Expr e;
        e.dim = 1;
        for (float& x : e.v) x = f;
        char text[32];
        // Negative literals are parenthesised so that the text never contains two adjacent minus
        // signs when it is negated or subtracted.
        std::snprintf(text, sizeof text, f < 0 ? "(%g)" : "%g", f);
        e.text = text;
        return e;
      }
      default: {
        // tex2D needs two coordinates. vColor, with four components, is therefore always swizzled,
        // while uv is swizzled one time in three. The result keeps the default dim of 4.
        Expr coords = Reshape(Rand(2) ? Variable("uv", kUv, 2) : Variable("vColor", kVColor, 4), 2);
        Expr e;
        e.text = "tex2D(s, " + coords.text + ")";
        Sample(nullptr, 0, coords.v, 0.0f, e.v);
        return e;
      }
    }
  }

  Expr Make(int depth) {
    // Depth 0 forces a leaf. Otherwise kinds 0 and 1 give a leaf, 2 a negation, 3 a constructor,
    // and 4 and 5 a binary operator. Depth 2 therefore allows at most two operator levels above
    // the leaves.
    const int kind = depth <= 0 ? 0 : Rand(6);
    if (kind <= 1) return Leaf();
    if (kind == 2) {
      Expr e = Make(depth - 1);
      Expr out = e;
      out.text = "-(" + e.text + ")";
      for (float& x : out.v) x = -x;
      return out;
    }
    if (kind == 3) {
      // The constructor's two parts always add up to four components, for example 3 + 1.
      const int first = 1 + Rand(3);
      Expr x = Reshape(Make(depth - 1), first), y = Reshape(Make(depth - 1), 4 - first);
      Expr out;
      out.text = "float4(" + x.text + ", " + y.text + ")";
      for (int c = 0; c < first; ++c) out.v[c] = x.v[c];
      for (int c = first; c < 4; ++c) out.v[c] = y.v[c - first];
      return out;
    }
    Expr x = Make(depth - 1), y = Make(depth - 1);
    const char op = "+-*"[Rand(3)];
    return Combine(x, y, op);
  }

  static Expr Combine(const Expr& x, const Expr& y, char op) {
    Expr out;
    // A scalar broadcasts. Otherwise the shorter vector wins, which is implicit truncation: 2 + 4
    // components gives 2. All four slots are still computed, and the ones past dim are ignored.
    out.dim = x.dim == 1 ? y.dim : y.dim == 1 ? x.dim : std::min(x.dim, y.dim);
    for (int c = 0; c < 4; ++c) {
      const float a = x.v[x.dim == 1 ? 0 : c], b = y.v[y.dim == 1 ? 0 : c];
      out.v[c] = op == '+' ? a + b : op == '-' ? a - b : a * b;
    }
    out.text = "(" + x.text + " " + op + " " + y.text + ")";
    return out;
  }

  std::string Statement() {
    const int target = Rand(kLocals);
    const std::string name(1, "abcd"[target]);
    float* var = vars_[target];
    // Which components are written, in the order the swizzle names them.
    int comps[4] = {0, 1, 2, 3};
    int n = 4;
    std::string lhs = name;
    // Half the time a write mask is used. The components are shuffled without repeats, because
    // writing one component twice is an error.
    if (Rand(2)) {
      std::shuffle(comps, comps + 4, rng_);
      n = 1 + Rand(4);
      lhs += "." + Letters(comps, n, Rand(2));
    }
    // Plain copies between locals give the optimiser moves to fold.
    const int from = Rand(kLocals);
    Expr value = Rand(4) == 0 ? Variable(std::string(1, "abcd"[from]), vars_[from], 4) : Make(2);
    // A scalar value is kept as a broadcast half the time. Every other value is reshaped to the n
    // written components.
    if (value.dim != 1 || Rand(2)) value = Reshape(value, n);
    std::string op = "=";
    if (Rand(3) == 0) {
      const char symbol = "+-*"[Rand(3)];
      Expr current;
      current.dim = n;
      for (int i = 0; i < n; ++i) current.v[i] = var[comps[i]];
      const std::string operand = value.text;
      // Compound assignment computes current op value for the expected result. The text keeps only
      // the right operand, because the operator goes into op.
      value = Combine(current, value, symbol);
      value.text = operand;
      op = std::string(1, symbol) + "=";
    }
    // Each component is written back in the order the mask names it.
    for (int i = 0; i < n; ++i) var[comps[i]] = value.v[value.dim == 1 ? 0 : i];
    return "  " + lhs + " " + op + " " + value.text + ";\r\n";
  }

  static constexpr int kLocals = 4;
  std::mt19937 rng_;
  float vars_[kLocals][4] = {};
};

TEST(RandomPrograms, CompileToWhatTheyMean) {
  // 400 fixed seeds, so any failure repeats exactly.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Generator generator(seed);
    float expected[4];
    const std::string source = generator.Program(expected);
    // On failure, the generated source is printed with the message.
    SCOPED_TRACE(source);
    testcom::Ref<ID3DXBuffer> code;
    testcom::Ref<ID3DXBuffer> errors;
    testcom::Ref<ID3DXConstantTable> table;
    const HRESULT hr =
        D3DXCompileShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, "main",
                          "ps_3_0", 0, code.Out(), errors.Out(), table.Out());
    std::string messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    ASSERT_EQ(hr, D3D_OK) << messages;
    // Only truncation may be warned about.
    EXPECT_TRUE(messages.empty() || messages.find("X3206") != std::string::npos) << messages;

    FakeDevice device;
    const D3DXVECTOR4 vColor(kVColor[0], kVColor[1], kVColor[2], kVColor[3]);
    const D3DXVECTOR4 k(kK[0], kK[1], kK[2], kK[3]);
    // These writes land in device.constants, which the interpreter reads as the shader's constant
    // registers.
    table->SetVector(&device, "vColor", &vColor);
    table->SetVector(&device, "k", &k);

    auto program = std::make_unique<ShaderProgram>();
    char reason[200];
    ASSERT_TRUE(DecodePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                  program.get(), reason, sizeof reason))
        << reason;
    PixelShaderInputs inputs{};
    for (int c = 0; c < 4; ++c) inputs.texcoord[0][c] = kUv[c];
    float out[4];
    RunPixelShader(*program, device.constants, inputs, Sample, nullptr, out);
    // Relative tolerance above 1 and absolute below. For example, an expected 40 allows 4e-4, and
    // an expected 0.3 allows 1e-5.
    for (int c = 0; c < 4; ++c)
      ASSERT_NEAR(out[c], expected[c], 1e-5 * std::max(1.0f, std::fabs(expected[c])))
          << "component " << c;
  }
}

}  // namespace
