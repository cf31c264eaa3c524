// The Windows deliverables and their 64-bit twins, checked as files: machine,
// subsystem, what they import and the manifest they carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

#include "pe_file.h"

namespace {

// One build preset to check: the machine field and the optional-header magic that every program
// built by it must carry.
struct Target {
  const char* preset;
  uint16_t machine;
  uint16_t magic;
};

// Crossed with kPrograms by INSTANTIATE_TEST_SUITE_P below, these two presets and four programs
// give 2 x 4 = 8 instances of each test.
const Target kTargets[] = {
    {"windows-i686", 0x014c, 0x10b},  // IMAGE_FILE_MACHINE_I386, PE32
    {"windows-x64", 0x8664, 0x20b},   // IMAGE_FILE_MACHINE_AMD64, PE32+
};
const char* const kPrograms[] = {"show-1080", "show-720", "show-1080-windowed",
                                 "show-720-windowed"};

// The lambda takes unsigned char so that std::tolower stays defined for bytes above 127, and the
// import-set comparison below then ignores how the import table cases each name.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

class WindowsProgram : public testing::TestWithParam<std::tuple<Target, const char*>> {
 protected:
  // The executable path is built from the build root, preset and program, as in
  // SHOW_BUILD_ROOT/windows-x64/bin/show-720.exe; if the file cannot be read, the fatal assertion
  // keeps googletest from running the test body against an empty pe_.
  void SetUp() override {
    const auto& [target, program] = GetParam();
    path_ = std::string(SHOW_BUILD_ROOT) + "/" + target.preset + "/bin/" + program + ".exe";
    std::string error;
    ASSERT_TRUE(ReadPeFile(path_, &pe_, &error))
        << error << " (build the " << target.preset << " preset first)";
  }
  std::string path_;
  PeFile pe_;
};

TEST_P(WindowsProgram, IsAGuiProgramForItsMachine) {
  const Target& target = std::get<0>(GetParam());
  EXPECT_EQ(pe_.machine, target.machine);
  EXPECT_EQ(pe_.magic, target.magic);
  EXPECT_EQ(pe_.subsystem, 2) << "IMAGE_SUBSYSTEM_WINDOWS_GUI";
}

// Exact set equality: one extra DLL or one missing DLL fails the test, while a library imported
// twice, or under two casings, collapses to one entry.
TEST_P(WindowsProgram, ImportsOnlyTheSystemLibraries) {
  std::set<std::string> imports;
  for (const std::string& name : pe_.imports) imports.insert(Lower(name));
  const std::set<std::string> expected = {"d3d9.dll",   "d3dx9_43.dll", "winmm.dll",
                                          "user32.dll", "kernel32.dll", "msvcrt.dll"};
  EXPECT_EQ(imports, expected);
}

// Every resource is checked, not just the first; the manifest pointer also records that one was
// already seen, so a second RT_MANIFEST is reported.
TEST_P(WindowsProgram, CarriesTheManifestAndNoIconOrVersion) {
  const PeResource* manifest = nullptr;
  for (const PeResource& r : pe_.resources) {
    EXPECT_NE(r.type, 3u) << "icon";
    EXPECT_NE(r.type, 14u) << "icon group";
    EXPECT_NE(r.type, 16u) << "version block";
    if (r.type == 24) {
      EXPECT_EQ(manifest, nullptr) << "more than one manifest";
      manifest = &r;
    }
  }
  // A fatal assertion here, so a missing manifest never leads to a null dereference below.
  ASSERT_NE(manifest, nullptr) << "no RT_MANIFEST resource";
  EXPECT_EQ(manifest->id, 1u);
  const std::string& xml = manifest->data;
  // Each pattern is searched for anywhere in the XML, so the elements' order and their neighbours
  // do not matter; within an element, the attribute order is fixed and only the whitespace between
  // attributes may vary.
  const char* const kElements[] = {
      R"(<requestedExecutionLevel\s+level="asInvoker"\s+uiAccess="false"\s*/>)",
      R"(<dpiAware[^>]*>\s*True/PM\s*</dpiAware>)",
      R"(<supportedOS\s+Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"\s*/>)",
      R"(<assembly\s+xmlns="urn:schemas-microsoft-com:asm.v1"\s+manifestVersion="1.0">)",
  };
  for (const char* element : kElements)
    EXPECT_TRUE(std::regex_search(xml, std::regex(element))) << element << "\nin\n" << xml;
}

// Names each instance from its preset and program, with every non-alphanumeric turned into an
// underscore, because googletest allows only such names: windows-i686 with show-1080-windowed
// gives windows_i686_show_1080_windowed.
INSTANTIATE_TEST_SUITE_P(All, WindowsProgram,
                         testing::Combine(testing::ValuesIn(kTargets),
                                          testing::ValuesIn(kPrograms)),
                         [](const testing::TestParamInfo<WindowsProgram::ParamType>& test) {
                           std::string name = std::string(std::get<0>(test.param).preset) + "_" +
                                              std::get<1>(test.param);
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

}  // namespace
