// d3dx-shader-jobs.exe: a Windows console program that hands shader work to
// the D3DX of the system it runs on (Wine's, in the Wine stage), so that a
// second implementation reads and writes what the stand-in's compiler
// writes and reads.
//
//   d3dx-shader-jobs.exe DIR
//
// DIR/jobs.txt holds one job a line, names relative to DIR:
//   disassemble CODE.bin OUT.asm
//       D3DXDisassembleShader of the token stream in CODE.bin
//   compile SOURCE.hlsl ENTRY PROFILE OUT.bin
//       D3DXCompileShader of SOURCE's ENTRY for PROFILE; the code to OUT.bin
//       and D3DX's own disassembly of it to OUT.bin's name with .asm
// Each job's result goes to DIR/results.txt, one line a job in order:
// "ok OUT" or "failed OUT: reason" (the compiler's messages on the lines
// after it, indented). The program ends with 0 when it could read the jobs
// and write every result, whether or not D3DX took each job; 1 otherwise.
#include <windows.h>

#include <d3dx9.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ReadWholeFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

// The disassembly of `code` (a whole token stream) into `path`.
std::string Disassemble(const DWORD* code, const std::string& path) {
  ID3DXBuffer* text = nullptr;
  const HRESULT hr = D3DXDisassembleShader(code, FALSE, nullptr, &text);
  if (FAILED(hr) || !text) return "D3DXDisassembleShader failed with " + Hex(hr);
  // The text ends with its terminating NUL, which the file leaves out.
  const char* chars = static_cast<const char*>(text->GetBufferPointer());
  const size_t length = strnlen(chars, text->GetBufferSize());
  const bool written = WriteWholeFile(path, chars, length);
  text->Release();
  return written ? "" : "cannot write " + path;
}

std::string DisassembleJob(const std::string& dir, const std::string& in, const std::string& out) {
  std::string bytes;
  if (!ReadWholeFile(dir + "/" + in, &bytes)) return "cannot read " + in;
  // A stream ends with its end token; anything shorter would send D3DX past
  // the buffer.
  const DWORD end = 0x0000FFFF;
  if (bytes.size() < 8 || bytes.size() % 4 != 0 ||
      std::memcmp(&bytes[bytes.size() - 4], &end, 4) != 0)
    return in + " is not a whole token stream ending with the end token";
  std::vector<DWORD> code(bytes.size() / 4);
  std::memcpy(code.data(), bytes.data(), bytes.size());
  return Disassemble(code.data(), dir + "/" + out);
}

std::string CompileJob(const std::string& dir, const std::string& source, const std::string& entry,
                       const std::string& profile, const std::string& out) {
  std::string text;
  if (!ReadWholeFile(dir + "/" + source, &text)) return "cannot read " + source;
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* messages = nullptr;
  const HRESULT hr =
      D3DXCompileShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr,
                        entry.c_str(), profile.c_str(), 0, &code, &messages, nullptr);
  std::string said;
  if (messages) {
    const char* m = static_cast<const char*>(messages->GetBufferPointer());
    said.assign(m, strnlen(m, messages->GetBufferSize()));
    messages->Release();
  }
  if (FAILED(hr) || !code) {
    if (code) code->Release();
    std::string reason = "D3DXCompileShader failed with " + Hex(hr);
    // Each of the compiler's lines indented under the result.
    size_t at = 0;
    while (at < said.size()) {
      size_t end = said.find('\n', at);
      if (end == std::string::npos) end = said.size();
      std::string line = said.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) reason += "\n    " + line;
      at = end + 1;
    }
    return reason;
  }
  std::string result;
  if (!WriteWholeFile(dir + "/" + out, code->GetBufferPointer(), code->GetBufferSize())) {
    result = "cannot write " + out;
  } else {
    std::string asmName = out;
    const size_t dot = asmName.rfind('.');
    if (dot != std::string::npos && asmName.find('/', dot) == std::string::npos)
      asmName.resize(dot);
    result = Disassemble(static_cast<const DWORD*>(code->GetBufferPointer()),
                         dir + "/" + asmName + ".asm");
  }
  code->Release();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: d3dx-shader-jobs DIR (DIR/jobs.txt lists the jobs)\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::string jobs;
  if (!ReadWholeFile(dir + "/jobs.txt", &jobs)) {
    std::fprintf(stderr, "d3dx-shader-jobs: cannot read %s/jobs.txt\n", dir.c_str());
    return 1;
  }
  std::string results;
  size_t at = 0;
  int lineNumber = 0;
  while (at < jobs.size()) {
    size_t end = jobs.find('\n', at);
    if (end == std::string::npos) end = jobs.size();
    const std::vector<std::string> w = Words(jobs.substr(at, end - at));
    at = end + 1;
    ++lineNumber;
    if (w.empty()) continue;
    std::string failure, out;
    if (w[0] == "disassemble" && w.size() == 3) {
      out = w[2];
      failure = DisassembleJob(dir, w[1], w[2]);
    } else if (w[0] == "compile" && w.size() == 5) {
      out = w[4];
      failure = CompileJob(dir, w[1], w[2], w[3], w[4]);
    } else {
      out = "line" + std::to_string(lineNumber);
      failure = "not a job: " + w[0];
    }
    results += failure.empty() ? "ok " + out + "\n" : "failed " + out + ": " + failure + "\n";
  }
  if (!WriteWholeFile(dir + "/results.txt", results.data(), results.size())) {
    std::fprintf(stderr, "d3dx-shader-jobs: cannot write %s/results.txt\n", dir.c_str());
    return 1;
  }
  return 0;
}
