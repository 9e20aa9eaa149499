// The Windows resources as Windows will read them: compiled with mingw-w64's
// windres into a .res file and parsed back field by field. Also the .ico
// file they carry, which needs no tool to read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

using ::testing::ElementsAre;
using testing::read_file;
using testing::TempFolder;

const std::filesystem::path desktop_dir = DORV_DESKTOP_DIR;

// ---- little-endian bytes -------------------------------------------------------------

class Bytes {
 public:
  // Keeps a view, not a copy: the text behind `data` must outlive this object.
  explicit Bytes(std::string_view data) : data_(data) {}

  std::size_t size() const { return data_.size(); }
  bool has(std::size_t at, std::size_t count) const {
    // Compares against what is left instead of adding, so a huge `count` read from a file cannot
    // wrap around. With 10 bytes, at 8 and count 4 the test is 4 <= 2, which is false.
    return at <= data_.size() && count <= data_.size() - at;
  }
  // `at()` throws past the end, and u16 and u32 are built on it, so a read outside the data fails
  // the test instead of returning stray memory.
  std::uint8_t u8(std::size_t at) const { return static_cast<std::uint8_t>(data_.at(at)); }
  // Low byte first: 0x34 followed by 0x12 reads as 0x1234.
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(u8(at) | u8(at + 1) << 8); }
  std::uint32_t u32(std::size_t at) const {
    return std::uint32_t{u16(at)} | std::uint32_t{u16(at + 2)} << 16;
  }
  std::string_view slice(std::size_t at, std::size_t count) const {
    // A range that does not fit gives an empty view, not a shortened one, so callers can detect it
    // by comparing sizes.
    return has(at, count) ? data_.substr(at, count) : std::string_view();
  }

 private:
  std::string_view data_;
};

// Rounds up to a multiple of four: 37 becomes 40, and 40 stays 40.
std::size_t aligned4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// A zero-terminated UTF-16 text from `at`; `end` is set past the zero. The
// resources here are ASCII, so anything else shows as '?'.
std::string utf16_text(const Bytes& bytes, std::size_t at, std::size_t& end) {
  std::string text;
  // Also stops when fewer than two bytes remain, so a text without its zero ends with the data.
  // `end` then lies beyond the data, and the caller has to check it before reading there.
  for (; bytes.has(at, 2) && bytes.u16(at) != 0; at += 2) {
    const auto unit = bytes.u16(at);
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  end = at + 2;
  return text;
}

// ---- .res files ------------------------------------------------------------------------

constexpr std::uint16_t rt_icon = 3;
constexpr std::uint16_t rt_group_icon = 14;
constexpr std::uint16_t rt_version = 16;
constexpr std::uint16_t rt_manifest = 24;

struct Resource {
  std::uint16_t type = 0;
  std::uint16_t name = 0;
  std::uint16_t language = 0;
  std::string data;
};

// The numbered resources of a .res file; nothing when a resource is named by
// text or the file is cut short.
std::optional<std::vector<Resource>> read_resources(std::string_view file) {
  const Bytes bytes(file);
  std::vector<Resource> resources;
  for (std::size_t at = 0; at < bytes.size();) {
    // An entry with numeric type and name has a 32-byte header: two sizes, type and name at 4
    // bytes each, then 16 bytes of further fields.
    if (!bytes.has(at, 32)) return std::nullopt;
    const std::uint32_t data_size = bytes.u32(at);
    const std::uint32_t header_size = bytes.u32(at + 4);
    // 0xffff in the first half of the type or name field says that a number follows in the second
    // half; anything else begins a text.
    if (bytes.u16(at + 8) != 0xffff || bytes.u16(at + 12) != 0xffff) return std::nullopt;
    Resource resource{.type = bytes.u16(at + 10),
                      .name = bytes.u16(at + 14),
                      .language = bytes.u16(at + 22),
                      .data = std::string(bytes.slice(at + header_size, data_size))};
    // slice() returns nothing for a range that does not fit, so a truncated file shows up here as
    // a size mismatch.
    if (resource.data.size() != data_size) return std::nullopt;
    // The file opens with an empty entry that marks it as 32-bit.
    if (resource.type != 0) resources.push_back(std::move(resource));
    // Entries start on 4-byte boundaries: 5 bytes of data after a 32-byte header at 0 end at 37,
    // and the next entry is at 40. Missing padding after the last entry just takes `at` past the
    // size and ends the loop.
    at = aligned4(at + header_size + data_size);
  }
  return resources;
}

// The result points into `resources` and is valid only while that vector is neither changed nor
// destroyed; null means that no entry has both numbers.
const Resource* find(const std::vector<Resource>& resources, std::uint16_t type, std::uint16_t name) {
  for (const Resource& resource : resources) {
    if (resource.type == type && resource.name == name) return &resource;
  }
  return nullptr;
}

// ---- version information -----------------------------------------------------------------

// One block of a VS_VERSIONINFO tree: a key, its value and the blocks below.
struct VersionBlock {
  std::string key;
  std::string value;  // raw bytes
  // Decides the unit of the stored value length, and whether text_value() makes sense for this
  // block.
  bool text = false;
  std::vector<VersionBlock> children;

  const VersionBlock* child(std::string_view wanted) const {
    for (const VersionBlock& block : children) {
      if (block.key == wanted) return &block;
    }
    return nullptr;
  }
  std::string text_value() const {
    std::size_t end = 0;
    const Bytes bytes(value);
    return utf16_text(bytes, 0, end);
  }
};

// Reads a 6-byte header (total length, value length, type), the key, the value and then child
// blocks up to the block's end, calling itself for each child. Offsets count from the start of the
// whole resource, because the padding is aligned to that and not to the enclosing block. One
// malformed child makes the whole tree fail.
std::optional<VersionBlock> read_block(const Bytes& bytes, std::size_t at) {
  if (!bytes.has(at, 6)) return std::nullopt;
  const std::size_t length = bytes.u16(at);
  const std::size_t value_length = bytes.u16(at + 2);
  VersionBlock block;
  block.text = bytes.u16(at + 4) == 1;
  // A length below 6 would not even cover the header. Refusing it also guarantees that the child
  // loop moves forward with every block it accepts.
  if (length < 6 || !bytes.has(at, length)) return std::nullopt;
  const std::size_t end = at + length;
  std::size_t next = 0;
  block.key = utf16_text(bytes, at + 6, next);
  next = aligned4(next);
  // A text value's length counts UTF-16 units, a binary one's bytes.
  const std::size_t value_bytes =
      std::min(block.text ? 2 * value_length : value_length, next < end ? end - next : 0);
  // The value is cut at the block's end, so an overlong value length cannot pull in the next
  // block. A text of six units, counting its zero, takes 12 bytes.
  block.value = std::string(bytes.slice(next, value_bytes));
  for (next = aligned4(next + value_bytes); next < end;) {
    auto child = read_block(bytes, next);
    if (!child) return std::nullopt;
    // Steps by the child's own stated length plus padding: a child at 40 with length 30 ends at
    // 70, so its sibling starts at 72.
    next = aligned4(next + bytes.u16(next));
    block.children.push_back(std::move(*child));
  }
  return block;
}

// ---- icons ---------------------------------------------------------------------------------

bool is_png(std::string_view data) { return data.starts_with("\x89PNG\r\n\x1a\n"); }

// A PNG has an 8-byte signature, then the IHDR chunk's length and type, so the width sits at bytes
// 16 to 19, high byte first. Data too short for width and height gives 0, which icon_size() never
// returns, so the comparison fails.
std::uint32_t png_width(std::string_view png) {
  if (png.size() < 24) return 0;
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(png[at]); };
  return std::uint32_t{byte(16)} << 24 | std::uint32_t{byte(17)} << 16 | std::uint32_t{byte(18)} << 8 |
         std::uint32_t{byte(19)};
}

// An icon directory entry stores 256 as 0.
unsigned icon_size(std::uint8_t stored) { return stored == 0 ? 256 : stored; }

// ---- the compiled resources --------------------------------------------------------------

class WindowsResources : public ::testing::Test {
 protected:
  // Runs windres anew for each test in the fixture. A skip or a failed assertion here keeps the
  // test body from running, so the bodies may rely on parsed resources.
  void SetUp() override {
    if (std::string_view(DORV_WINDRES).empty()) GTEST_SKIP() << "x86_64-w64-mingw32-windres is missing";
    const auto output = folder_ / "dorv-desktop.res";
    platform::Command windres;
    windres.program = DORV_WINDRES;
    // With the preprocessor named explicitly, its flags are spelled out too: -E stops after
    // preprocessing, -xc makes it read the .rc file as C, and RC_INVOKED lets headers hide
    // declarations a resource compiler cannot parse.
    windres.arguments = {std::string("--preprocessor=") + DORV_RC_PREPROCESSOR,
                         "--preprocessor-arg=-E",
                         "--preprocessor-arg=-xc",
                         "--preprocessor-arg=-DRC_INVOKED",
                         std::string("--input=") + DORV_WINDOWS_RC,
                         "--output-format=res",
                         "--output=" + output.string()};
    auto run = platform::run_and_capture(windres);
    ASSERT_TRUE(run) << error_text(run);
    ASSERT_EQ(run->exit_code, 0) << run->standard_error;
    auto read = read_resources(read_file(output));
    ASSERT_TRUE(read) << "the .res file does not parse";
    resources_ = std::move(*read);
  }

  TempFolder folder_;
  std::vector<Resource> resources_;
};

TEST_F(WindowsResources, HoldExactlyTheIconGroupTheManifestAndTheVersion) {
  // A multiset keeps duplicates, so its size is the number of resources. The counts 1 + 1 + 1 + 6
  // make 9, which leaves no room for a resource of another type.
  std::multiset<std::uint16_t> types;
  for (const Resource& resource : resources_) types.insert(resource.type);
  EXPECT_EQ(types.count(rt_group_icon), 1u);
  EXPECT_EQ(types.count(rt_manifest), 1u);
  EXPECT_EQ(types.count(rt_version), 1u);
  EXPECT_EQ(types.count(rt_icon), 6u);
  EXPECT_EQ(types.size(), 9u);
  EXPECT_NE(find(resources_, rt_group_icon, 32512), nullptr);
  EXPECT_NE(find(resources_, rt_manifest, 1), nullptr);
  EXPECT_NE(find(resources_, rt_version, 1), nullptr);
}

TEST_F(WindowsResources, IconGroupHoldsSixPngImagesOfTheirStatedSizes) {
  const Resource* group = find(resources_, rt_group_icon, 32512);
  ASSERT_NE(group, nullptr);
  const Bytes bytes(group->data);
  ASSERT_TRUE(bytes.has(0, 6));
  EXPECT_EQ(bytes.u16(2), 1u);  // icons, not cursors
  const std::size_t count = bytes.u16(4);
  // A 6-byte header, then 14 bytes per image. Checked before the loop so that its reads stay
  // inside the data.
  ASSERT_TRUE(bytes.has(6, 14 * count));
  std::vector<unsigned> sizes;
  for (std::size_t entry = 6; entry < 6 + 14 * count; entry += 14) {
    const unsigned width = icon_size(bytes.u8(entry));
    EXPECT_EQ(icon_size(bytes.u8(entry + 1)), width);
    // The entry's last field is the number of the icon resource that holds the image, where an
    // .ico file stores a file offset.
    const Resource* image = find(resources_, rt_icon, bytes.u16(entry + 12));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data.size(), bytes.u32(entry + 8));
    EXPECT_TRUE(is_png(image->data)) << width;
    EXPECT_EQ(png_width(image->data), width);
    sizes.push_back(width);
  }
  // Fixes the order and the number of images as well as their sizes.
  EXPECT_THAT(sizes, ElementsAre(16, 24, 32, 48, 64, 256));
}

TEST_F(WindowsResources, ManifestDeclaresOnlyTheCommonControlsDependency) {
  const Resource* manifest = find(resources_, rt_manifest, 1);
  ASSERT_NE(manifest, nullptr);
  const std::string& xml = manifest->data;

  std::set<std::string> elements;
  // Needs a letter right after the bracket, so closing tags and an XML declaration are not
  // counted.
  const std::regex element("<([A-Za-z][A-Za-z0-9:]*)");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it) {
    elements.insert((*it)[1]);
  }
  EXPECT_EQ(elements,
            (std::set<std::string>{"assembly", "dependency", "dependentAssembly", "assemblyIdentity"}));

  std::smatch identity;
  ASSERT_TRUE(std::regex_search(xml, identity, std::regex("<assemblyIdentity([^>]*)/>")));
  // A named copy, because the iterators below keep referring to the text they search.
  const std::string attributes_text = identity[1];
  std::map<std::string, std::string> attributes;
  const std::regex attribute("([A-Za-z]+)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(attributes_text.begin(), attributes_text.end(), attribute);
       it != std::sregex_iterator(); ++it) {
    attributes[(*it)[1]] = (*it)[2];
  }
  EXPECT_EQ(attributes, (std::map<std::string, std::string>{
                            {"name", "Microsoft.Windows.Common-Controls"},
                            {"version", "6.0.0.0"},
                            {"type", "win32"},
                            {"processorArchitecture", "*"},
                            {"language", "*"},
                            {"publicKeyToken", "6595b64144ccf1df"},
                        }));
  // First and last position agree when the text occurs once. Both would also agree if it were
  // absent, but the element set above has ruled that out.
  EXPECT_EQ(xml.find("<dependency>"), xml.rfind("<dependency>"));
  EXPECT_EQ(xml.find("<assemblyIdentity"), xml.rfind("<assemblyIdentity"));
}

TEST_F(WindowsResources, VersionInformationNamesVersion020InEveryField) {
  const Resource* version = find(resources_, rt_version, 1);
  ASSERT_NE(version, nullptr);
  // The temporary reader may go after this line, since every block copies its key and value into
  // strings of its own.
  const auto root = read_block(Bytes(version->data), 0);
  ASSERT_TRUE(root) << "the version information does not parse";
  EXPECT_EQ(root->key, "VS_VERSION_INFO");

  const Bytes fixed(root->value);
  ASSERT_EQ(fixed.size(), 52u);
  EXPECT_EQ(fixed.u32(0), 0xfeef04bdu);  // signature
  // Each 32-bit half packs two numbers, the first in the upper 16 bits: 0.2 becomes 0x00000002.
  // Together the halves read 0.2.0.0.
  const std::uint32_t version_0_2 = 0u << 16 | 2u;
  const std::uint32_t version_0_0 = 0u << 16 | 0u;
  EXPECT_EQ(fixed.u32(8), version_0_2);  // file version, high half
  EXPECT_EQ(fixed.u32(12), version_0_0);  // file version, low half
  EXPECT_EQ(fixed.u32(16), version_0_2);  // product version, high half
  EXPECT_EQ(fixed.u32(20), version_0_0);  // product version, low half
  EXPECT_EQ(fixed.u32(32), 0x40004u);  // VOS_NT_WINDOWS32
  EXPECT_EQ(fixed.u32(36), 1u);  // VFT_APP

  std::vector<std::string> top;
  for (const VersionBlock& block : root->children) top.push_back(block.key);
  EXPECT_THAT(top, ElementsAre("StringFileInfo", "VarFileInfo"));

  const VersionBlock* string_info = root->child("StringFileInfo");
  ASSERT_NE(string_info, nullptr);
  ASSERT_EQ(string_info->children.size(), 1u);
  const VersionBlock& table = string_info->children.front();
  // The key is the language and the code page as eight hex digits, and has to agree with the
  // Translation value checked at the end.
  EXPECT_EQ(table.key, "000004b0");
  std::map<std::string, std::string> strings;
  for (const VersionBlock& entry : table.children) {
    EXPECT_TRUE(entry.text) << entry.key;
    strings[entry.key] = entry.text_value();
  }
  EXPECT_EQ(strings, (std::map<std::string, std::string>{
                         {"CompanyName", "dorv"},
                         {"FileDescription", "Dorv"},
                         {"FileVersion", "0.2.0"},
                         {"ProductName", "Dorv"},
                         {"ProductVersion", "0.2.0"},
                     }));

  const VersionBlock* var_info = root->child("VarFileInfo");
  ASSERT_NE(var_info, nullptr);
  const VersionBlock* translation = var_info->child("Translation");
  ASSERT_NE(translation, nullptr);
  // The length is given because the bytes begin with zeros; without it the string would be empty.
  EXPECT_EQ(translation->value, std::string("\x00\x00\xb0\x04", 4));  // 0x0000, 0x04B0
}

// ---- the .ico file itself -----------------------------------------------------------------

TEST(IconFile, HoldsSixPngImagesFrom16To256Pixels) {
  const std::string ico = read_file(desktop_dir / "icons/icon.ico");
  const Bytes bytes(ico);
  ASSERT_TRUE(bytes.has(0, 6));
  EXPECT_EQ(bytes.u16(0), 0u);
  EXPECT_EQ(bytes.u16(2), 1u);
  const std::size_t count = bytes.u16(4);
  // Entries take 16 bytes here, two more than in the group resource, because a 4-byte offset
  // replaces the 2-byte resource number.
  ASSERT_TRUE(bytes.has(6, 16 * count));
  std::vector<unsigned> sizes;
  for (std::size_t entry = 6; entry < 6 + 16 * count; entry += 16) {
    const unsigned width = icon_size(bytes.u8(entry));
    EXPECT_EQ(icon_size(bytes.u8(entry + 1)), width);
    // Size at 8, offset from the start of the file at 12. If they point outside the file the slice
    // is empty and the PNG check fails.
    const std::string_view image = bytes.slice(bytes.u32(entry + 12), bytes.u32(entry + 8));
    EXPECT_TRUE(is_png(image)) << width;
    EXPECT_EQ(png_width(image), width);
    sizes.push_back(width);
  }
  EXPECT_THAT(sizes, ElementsAre(16, 24, 32, 48, 64, 256));
}

}  // namespace
}  // namespace dorv
