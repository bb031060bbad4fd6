// The .res reader, the decoders and the resource calls, on sample.res (made
// by windres from sample.rc beside it) and on damaged copies of it.
#include "device/user/resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "device/core/tests/scoped_env.h"
#include "device/testing/read_file.h"

namespace {

using device::user::ResourceKey;

// The iterator pair picks the vector's range constructor, so each char of the string becomes one
// byte. SetUp checks the result for emptiness, which is how a missing fixture shows.
std::vector<std::uint8_t> read_fixture(const std::string& name) {
    const std::string file = device::testing::read_file(std::string(VARN_TESTDATA) + "/res/" + name);
    return {file.begin(), file.end()};
}

// Sets only the id and leaves the text as a new key has it, so that comparing with == against a
// parsed key tells a number from a string.
ResourceKey number(WORD id) {
    ResourceKey key;
    key.id = id;
    return key;
}
ResourceKey text(std::u16string s) {
    ResourceKey key;
    key.text = std::move(s);
    return key;
}

// Overwrites four bytes in place, low byte first as .res headers store them: 0x30 becomes 30 00 00
// 00. The caller must keep at + 3 inside the vector; nothing here checks it.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A module handle of the tests' own; the resources go away with the object.
class Registered {
public:
    // The id is only a number cast to a handle; it points at no module. Two objects alive together
    // need different ids, or they would stand for the same module. A constructor cannot use
    // ASSERT, so the outcome is kept for the test to check through ok().
    explicit Registered(const std::vector<std::uint8_t>& bytes, std::uintptr_t id = 0x10000)
        : module_(reinterpret_cast<HINSTANCE>(id)) {
        ok_ = device::user::register_module_resources(module_, bytes.data(), bytes.size());
    }
    // Runs even when registering failed, so a test that stops early at an ASSERT leaves nothing
    // behind under this id for the next one.
    ~Registered() { device::user::unregister_module_resources(module_); }
    // A copy would hold the same handle, and its destructor would unregister the resources while
    // the first object still counts on them.
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;

    HINSTANCE module() const { return module_; }
    bool ok() const { return ok_; }

private:
    HINSTANCE module_;
    bool ok_ = false;
};

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        bytes_ = read_fixture("sample.res");
        ASSERT_FALSE(bytes_.empty()) << "sample.res is missing";
        // Resources are picked in the device's language; these tests speak English.
        env_.set("LC_ALL", "en_US.UTF-8");
    }

    // Goes the way a program does: find, load, lock, size. A resource that is not found gives an
    // empty span, so callers compare exact sizes or decode the bytes. The span points at what
    // LockResource returned and is no copy; the tests keep their Registered alive while they read
    // it.
    std::span<const std::uint8_t> data_of(HINSTANCE module, LPCWSTR name, LPCWSTR type) {
        HRSRC found = FindResourceW(module, name, type);
        if (found == nullptr) return {};
        const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
        return {data, SizeofResource(module, found)};
    }

    // Parsed entries hold spans into the bytes they were parsed from, so this vector has to stay
    // unchanged while a parsed file is in use. Tests that damage the data work on a copy.
    std::vector<std::uint8_t> bytes_;
    device::testing::ScopedEnv env_;
};

TEST_F(Resources, ParsesEveryEntryWithTypeNameAndLanguage) {
    std::string error;
    const auto file = device::user::parse_resource_file(bytes_, &error);
    ASSERT_TRUE(file) << error;

    // One row for each entry in file order. The marker entry at the start of the file is not
    // reported, and block 1 of the strings (type 6, name 1) appears twice, once for each language.
    struct Expected {
        ResourceKey type;
        ResourceKey name;
        WORD language;
    };
    // windres writes string types first and upper-cases string names.
    const std::vector<Expected> expected = {
        {text(u"KIND"), number(8), 0},      {number(4), number(11), 0x0409}, {number(5), number(10), 0x0409},
        {number(6), number(1), 0x0407},     {number(6), number(1), 0x0409},  {number(6), number(2), 0x0409},
        {number(9), number(3), 0x0409},     {number(10), text(u"MYDATA"), 0}, {number(10), number(7), 0x0409},
    };
    // Fatal, because the loop below indexes the parsed entries by the length of the expected list.
    ASSERT_EQ(file->entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file->entries[i].type, expected[i].type);
        EXPECT_EQ(file->entries[i].name, expected[i].name);
        EXPECT_EQ(file->entries[i].language, expected[i].language);
    }
    // Here find gets type, name and language, and the entry it returns is checked down to its
    // bytes and its memory flags.
    const auto* data = file->find(number(10), number(7), 0x0409);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(data->data.begin(), data->data.end()),
              (std::vector<std::uint8_t>{1, 0, 2, 0, 0x34, 0x12, 0, 0}));
    EXPECT_EQ(data->memory_flags, 0x1030);
}

// A name can be given as a number in the pointer, as "#7" or as text in any case. Number 7 and
// "#7" must reach the same 8 bytes, and the type "kind" must match the stored KIND.
TEST_F(Resources, FindsByNumberByNameInAnyCaseAndByHashNumber) {
    Registered r(bytes_);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(data_of(r.module(), u"myData", RT_RCDATA).size(), 2u);
    EXPECT_EQ(data_of(r.module(), u"MYDATA", RT_RCDATA).size(), 2u);
    EXPECT_EQ(data_of(r.module(), u"#7", RT_RCDATA).size(), 8u);
    EXPECT_EQ(data_of(r.module(), MAKEINTRESOURCEW(8), u"kind").size(), 2u);
    EXPECT_EQ(data_of(r.module(), MAKEINTRESOURCEW(7), RT_RCDATA).size(), 8u);

    // Names that name nothing, and a resource of another type.
    for (LPCWSTR name : {u"#", u"#7x", u"#70000", u"", u"mydat", u"MYDATA2"}) {
        // Narrows the name to char for the trace message only; the names are plain ASCII, so
        // nothing is lost.
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)).c_str());
        EXPECT_EQ(FindResourceW(r.module(), name, RT_RCDATA), nullptr);
    }
    // Number 7 exists as RT_RCDATA only, so the type has to take part in the match.
    EXPECT_EQ(FindResourceW(r.module(), MAKEINTRESOURCEW(7), RT_DIALOG), nullptr);
    // A null name is the same pointer value as the number 0, and the sample has no resource
    // numbered 0.
    EXPECT_EQ(FindResourceW(r.module(), nullptr, RT_RCDATA), nullptr);
}

// Both modules hold the same bytes, so only the handle's owner can tell them apart. The handle is
// kept outside the inner block to be tried again once both modules are gone.
TEST_F(Resources, HandlesBelongToTheirModuleAndDieWithIt) {
    HRSRC found = nullptr;
    {
        Registered r(bytes_);
        ASSERT_TRUE(r.ok());
        Registered other(bytes_, 0x20000);
        found = FindResourceW(r.module(), MAKEINTRESOURCEW(7), RT_RCDATA);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(LoadResource(other.module(), found), nullptr);
        EXPECT_EQ(SizeofResource(other.module(), found), 0u);
        EXPECT_NE(LoadResource(r.module(), found), nullptr);
    }
    // The module id is the one the handle came from, but its resources were unregistered at the
    // end of the block, so the old handle must now be refused.
    EXPECT_EQ(LoadResource(reinterpret_cast<HINSTANCE>(0x10000), found), nullptr);
    // LockResource takes no module argument, so it has to recognise a dead handle from the handle
    // alone.
    EXPECT_EQ(LockResource(reinterpret_cast<HGLOBAL>(found)), nullptr);
    EXPECT_EQ(SizeofResource(reinterpret_cast<HINSTANCE>(0x10000), found), 0u);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    EXPECT_EQ(FindResourceW(reinterpret_cast<HINSTANCE>(0x10000), MAKEINTRESOURCEW(7), RT_RCDATA), nullptr);
}

TEST_F(Resources, RegisteringBadBytesKeepsTheOldResources) {
    Registered r(bytes_);
    ASSERT_TRUE(r.ok());
    // Forty bytes hold the 32-byte marker entry and the two length fields of the first real entry,
    // so the cut falls inside that entry's header and parsing fails.
    const std::vector<std::uint8_t> junk(bytes_.begin(), bytes_.begin() + 40);
    EXPECT_FALSE(device::user::register_module_resources(r.module(), junk.data(), junk.size()));
    EXPECT_EQ(data_of(r.module(), MAKEINTRESOURCEW(7), RT_RCDATA).size(), 8u);
}

// String 5 lies in block 5 / 16 + 1 = 1, which the sample has in German (0x0407) and US English
// (0x0409). The module is registered once and the locale changes afterwards, so the language has
// to be chosen at each lookup and not when registering.
TEST_F(Resources, PicksTheDevicesLanguageThenEnglish) {
    Registered r(bytes_);
    ASSERT_TRUE(r.ok());
    struct Case {
        const char* locale;
        std::u16string five;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", u"fünf"},
        {"de_AT.UTF-8", u"fünf"},  // another variant of German
        {"en_GB.UTF-8", u"five"},
        {"fr_FR.UTF-8", u"five"},  // no French: US English
        {"C", u"five"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        env_.set("LC_ALL", c.locale);
        char16_t buffer[16] = {};
        // The returned length does not count the terminator.
        EXPECT_EQ(LoadStringW(r.module(), 5, buffer, 16), static_cast<int>(c.five.size()));
        EXPECT_EQ(std::u16string(buffer), c.five);
    }
    // FindResourceExW takes the type before the name, the other way round from FindResourceW. It
    // asks for one exact language: there is no French block 1, and block 2 exists in English
    // alone, so neither request falls back.
    EXPECT_NE(FindResourceExW(r.module(), RT_STRING, MAKEINTRESOURCEW(1), 0x0407), nullptr);
    EXPECT_EQ(FindResourceExW(r.module(), RT_STRING, MAKEINTRESOURCEW(1), 0x040C), nullptr);
    EXPECT_EQ(FindResourceExW(r.module(), RT_STRING, MAKEINTRESOURCEW(2), 0x0407), nullptr);
}

TEST_F(Resources, LoadStringCutsToTheBufferAndFailsForMissingStrings) {
    Registered r(bytes_);
    ASSERT_TRUE(r.ok());
    const std::u16string longer = u"a longer string of thirty-two ch";
    struct Case {
        UINT id;
        int buffer_size;
        int result;
        std::u16string text;
    };
    // An id splits into block id / 16 + 1 and slot id % 16: 20 is slot 4 of block 2, and 100 would
    // be in block 7, which the file lacks. 0x10005 cut to 16 bits would be 5 and find "five", so
    // it must be refused before any cutting.
    const Case cases[] = {
        {20, 64, 6, u"twenty"},
        {20, 7, 6, u"twenty"},
        {20, 6, 5, u"twent"},  // one place for the terminator
        {20, 1, 0, u""},
        {21, 64, 32, longer},
        {21, 33, 32, longer},
        {21, 32, 31, longer.substr(0, 31)},
        {22, 64, 0, u""},    // an empty slot of an existing block
        {4, 64, 0, u""},     // the same in block 1
        {100, 64, 0, u""},   // no such block
        {0x10005, 64, 0, u""},  // ids are 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << ", buffer " << c.buffer_size);
        // Filled with a visible character instead of zeros, so that a missing terminator shows:
        // "twent" in a buffer of 6 must have its zero at index 5, and a failed load must still
        // leave an empty string.
        std::vector<char16_t> buffer(64, u'#');
        EXPECT_EQ(LoadStringW(r.module(), c.id, buffer.data(), c.buffer_size), c.result);
        if (c.buffer_size > 0) {
            EXPECT_EQ(std::u16string(buffer.data()), c.text);
        }
    }
    EXPECT_EQ(LoadStringW(r.module(), 20, nullptr, 10), 0);
    // The temporary vector lives until the end of the full expression, so the buffer is valid
    // during the call.
    EXPECT_EQ(LoadStringW(nullptr, 20, std::vector<char16_t>(10).data(), 10), 0);
}

TEST_F(Resources, LoadStringWithNoBufferLengthGivesTheStoredText) {
    Registered r(bytes_);
    ASSERT_TRUE(r.ok());
    LPCWSTR stored = nullptr;
    // With a length of 0 the buffer argument is taken as the address of a pointer, which receives
    // the place of the stored text. That text has a length in front and no terminator of its own,
    // hence the explicit 6 below.
    const int length = LoadStringW(r.module(), 20, reinterpret_cast<LPWSTR>(&stored), 0);
    ASSERT_EQ(length, 6);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::u16string(stored, 6), u"twenty");
}

TEST_F(Resources, DecodesANestedMenu) {
    Registered r(bytes_);
    ASSERT_TRUE(r.ok());
    const auto menu = device::user::decode_menu(data_of(r.module(), MAKEINTRESOURCEW(11), RT_MENU));
    ASSERT_TRUE(menu);
    // The size checks are fatal wherever the lines after them index into the items.
    ASSERT_EQ(menu->items.size(), 2u);
    const auto& file = menu->items[0];
    EXPECT_EQ(file.text, u"&File");
    // The end flag marks the last item of its own level. &File has &Top after it and so carries
    // the pop-up flag alone, while the last pop-up inside it carries both.
    EXPECT_EQ(file.flags, device::user::MENU_FLAG_POPUP);
    ASSERT_EQ(file.items.size(), 3u);
    EXPECT_EQ(file.items[0].text, u"&Open");
    EXPECT_EQ(file.items[0].command, 100);
    EXPECT_EQ(file.items[1].text, u"");  // the separator
    EXPECT_EQ(file.items[1].command, 0);
    EXPECT_EQ(file.items[2].flags, device::user::MENU_FLAG_POPUP | device::user::MENU_FLAG_END);
    ASSERT_EQ(file.items[2].items.size(), 1u);
    EXPECT_EQ(file.items[2].items[0].flags, device::user::MENU_FLAG_GRAYED | device::user::MENU_FLAG_END);
    EXPECT_EQ(file.items[2].items[0].command, 101);
    EXPECT_EQ(menu->items[1].text, u"&Top");
    EXPECT_EQ(menu->items[1].command, 102);
    EXPECT_EQ(menu->items[1].flags, device::user::MENU_FLAG_END);
}

// Covers both ways a dialog stores a class, as a string (BUTTON) and as a number (0x0082). The
// second control reads correctly only if the padding that aligns each control to four bytes is
// skipped.
TEST_F(Resources, DecodesADialogWithItsControls) {
    Registered r(bytes_);
    ASSERT_TRUE(r.ok());
    const auto d = device::user::decode_dialog(data_of(r.module(), MAKEINTRESOURCEW(10), RT_DIALOG));
    ASSERT_TRUE(d);
    // Bit 0x40 of the style says that a point size and a face name follow the title; without it
    // those fields are not in the data.
    EXPECT_EQ(d->style, 0x80C80048u);
    EXPECT_EQ(d->x, 1);
    EXPECT_EQ(d->y, 2);
    EXPECT_EQ(d->cx, 100);
    EXPECT_EQ(d->cy, 50);
    // Menu and class are optional and each is stored as a single zero word when absent, which the
    // decoder reports as no value, not as an empty key.
    EXPECT_FALSE(d->menu);
    EXPECT_FALSE(d->window_class);
    EXPECT_EQ(d->title, u"Title");
    EXPECT_EQ(d->point_size, 9);
    EXPECT_EQ(d->face, u"Face");
    ASSERT_EQ(d->items.size(), 2u);
    EXPECT_EQ(d->items[0].window_class, text(u"BUTTON"));
    EXPECT_EQ(d->items[0].title, text(u"OK"));
    EXPECT_EQ(d->items[0].id, 1);
    EXPECT_EQ(d->items[0].style, 0x50010000u);
    EXPECT_EQ(d->items[0].cx, 40);
    EXPECT_EQ(d->items[1].window_class, number(0x0082));  // the static class
    EXPECT_EQ(d->items[1].title, text(u"Hi"));
    EXPECT_EQ(d->items[1].id, 2);
    EXPECT_EQ(d->items[1].cy, 8);
}

TEST_F(Resources, DecodesAcceleratorsWithoutTheEndMark) {
    Registered r(bytes_);
    ASSERT_TRUE(r.ok());
    const auto table = device::user::decode_accelerators(data_of(r.module(), MAKEINTRESOURCEW(3), RT_ACCELERATOR));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 3u);
    using namespace device::user;
    EXPECT_EQ((*table)[0].flags, ACCEL_VIRTKEY | ACCEL_CONTROL | ACCEL_NOINVERT);
    EXPECT_EQ((*table)[0].key, 'B');
    EXPECT_EQ((*table)[0].command, 200);
    EXPECT_EQ((*table)[1].flags, ACCEL_VIRTKEY | ACCEL_SHIFT);
    // The last entry has the end mark 0x80 in the file. Exact equality here shows that the decoder
    // removes it from the flags it returns.
    EXPECT_EQ((*table)[2].flags, ACCEL_VIRTKEY | ACCEL_ALT);
    EXPECT_EQ((*table)[2].command, 202);
}

// Every cut of the file either ends on an entry's end (a shorter but whole
// file, whose entries are the first ones of the full file) or is refused.
TEST_F(Resources, TruncatedFilesAreRefusedUnlessCutBetweenEntries) {
    const auto full = device::user::parse_resource_file(bytes_);
    ASSERT_TRUE(full);
    // Filled with the file lengths at which a cut must still parse; the loop below expects refusal
    // at all others.
    std::set<std::size_t> whole_cuts = {32};  // the marker entry alone
    for (const auto& e : full->entries) {
        // Works because the entry's span points into bytes_, so the pointer difference is the
        // offset where its data ends.
        const auto end = static_cast<std::size_t>(e.data.data() + e.data.size() - bytes_.data());
        // Padding after the data may be missing in part or whole. The first real entry has its
        // data at 72 and 2 bytes of it, so it ends at 74, and cuts at 74, 75 and 76 are all whole.
        for (std::size_t cut = end; cut <= ((end + 3) & ~std::size_t{3}); ++cut) whole_cuts.insert(cut);
    }
    for (std::size_t cut = 0; cut < bytes_.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<std::uint8_t> part(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto file = device::user::parse_resource_file(part);
        ASSERT_EQ(file.has_value(), whole_cuts.contains(cut));
        if (!file) {
            // Registering must refuse what parsing refuses. As it fails each time, nothing stays
            // under this id and there is nothing to unregister.
            EXPECT_FALSE(device::user::register_module_resources(reinterpret_cast<HINSTANCE>(0x30000), part.data(),
                                                                 part.size()));
            continue;
        }
        // Strictly fewer, since the last entry's 8 bytes end on a multiple of four: no padding
        // follows, and a shorter file must lose that entry.
        ASSERT_LT(file->entries.size(), full->entries.size());
        for (std::size_t i = 0; i < file->entries.size(); ++i) {
            EXPECT_EQ(file->entries[i].name, full->entries[i].name);
            EXPECT_EQ(file->entries[i].data.size(), full->entries[i].data.size());
        }
    }
}

// Each case overwrites one 32-bit field of an otherwise good file, so the refusal comes from that
// field alone.
TEST_F(Resources, DamagedHeadersAreRefused) {
    const auto full = device::user::parse_resource_file(bytes_);
    ASSERT_TRUE(full);
    // The second entry (the first real one) starts at byte 32.
    struct Case {
        const char* what;
        std::size_t at;
        DWORD value;
    };
    // Offsets 0 and 4 are the marker's data and header sizes, 32 and 36 those of the first real
    // entry, and 40 is where its type string starts. The real header takes 0x28 bytes, so 0x20 and
    // 0x30 miss it on either side. The values near 0xFFFFFFFF would wrap in 32-bit sums: 32 +
    // 0xFFFFFFF0 gives 16, which looks like a place inside the file.
    const Case cases[] = {
        {"marker entry with data", 0, 4},
        {"marker header too short", 4, 4},
        {"marker header past the end", 4, 0xFFFFFFFF},
        {"data size past the end", 32, 0xFFFFFFFF},
        {"data size one past the end", 32, static_cast<DWORD>(bytes_.size())},
        {"header size past the end", 36, 0xFFFFFFF0},
        {"header size below its fields", 36, 0x20},
        {"header size above its fields", 36, 0x30},
        {"header size below the lengths", 36, 7},
        {"empty type string", 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> damaged = bytes_;
        put32(damaged, c.at, c.value);
        std::string error;
        EXPECT_FALSE(device::user::parse_resource_file(damaged, &error));
        EXPECT_FALSE(error.empty());
    }
    // A type string with no terminator inside its header.
    std::vector<std::uint8_t> unterminated = bytes_;
    // Fills the rest of the 0x28-byte header, from the type string to byte 71, with units of
    // 0x4141, so there is neither a zero to end the string nor a 0xFFFF to mark a number.
    for (std::size_t i = 40; i < 32 + 0x28; ++i) unterminated[i] = 'A';
    EXPECT_FALSE(device::user::parse_resource_file(unterminated));
    EXPECT_FALSE(device::user::parse_resource_file({}));
}

TEST(ResourceDecoders, RefuseShortAndInconsistentData) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* what;
        // The decoders return different types, so the lambdas below reduce each to whether it gave
        // a value. They capture nothing, which is what lets them convert to this function pointer.
        bool (*decode)(const Bytes&);
        Bytes data;
    };
    auto bar = [](const Bytes& b) { return device::user::decode_menu_bar(b).has_value(); };
    auto menu = [](const Bytes& b) { return device::user::decode_menu(b).has_value(); };
    auto dialog = [](const Bytes& b) { return device::user::decode_dialog(b).has_value(); };
    auto accel = [](const Bytes& b) { return device::user::decode_accelerators(b).has_value(); };
    auto group = [](const Bytes& b) { return device::user::decode_icon_group(b).has_value(); };
    auto strings = [](const Bytes& b) { return device::user::decode_string_block(b).has_value(); };
    // Sixteen slots, each only a 16-bit length of zero. The copy below claims 0xFFFF characters in
    // its first slot, with 30 bytes left after that length.
    Bytes sixteen_empty(32, 0);
    Bytes huge_slot = sixteen_empty;
    huge_slot[0] = 0xFF;
    huge_slot[1] = 0xFF;
    // A menu of `levels` levels: pop-ups in pop-ups, one item in the last.
    auto nested = [](int levels) {
        // The four zero bytes are the menu header: version 0 and nothing to skip before the items.
        Bytes data = {0, 0, 0, 0};
        // 0x90 is pop-up (0x10) plus end mark (0x80), since each pop-up is the only item of its
        // level. A pop-up stores no command id, so its text "p" follows the flags directly,
        // whereas the last item has id 1 and an empty text.
        for (int i = 1; i < levels; ++i) data.insert(data.end(), {0x90, 0, 'p', 0, 0, 0});
        data.insert(data.end(), {0x80, 0, 1, 0, 0, 0});
        return data;
    };
    // Most rows are one of the well-formed samples at the end of the test with one thing changed,
    // such as a count raised, an end mark dropped or bytes cut off.
    const Case cases[] = {
        {"menu bar: short", bar, {0x66, 0}},
        {"menu bar: counts more buttons than it has", bar, {0x66, 0, 0xFF, 0xFF, 0, 0}},
        {"menu bar: a trailing byte", bar, {0x66, 0, 0, 0, 0}},
        {"menu: empty", menu, {}},
        {"menu: an item with no end mark", menu, {0, 0, 0, 0, 0, 0, 1, 0, 'a', 0, 0, 0}},
        {"menu: unterminated text", menu, {0, 0, 0, 0, 0x80, 0, 1, 0, 'a', 0}},
        {"menu: header skip past the end", menu, {0, 0, 0xFF, 0x7F, 0x80, 0, 1, 0, 0, 0}},
        {"menu: another version", menu, {1, 0, 0, 0, 0x80, 0, 1, 0, 0, 0}},
        {"menu: nine levels", menu, nested(9)},
        {"dialog: short", dialog, {0x48, 0, 0xC8, 0x80, 0, 0, 0, 0, 0}},
        {"dialog: the extended layout", dialog, Bytes{1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"dialog: counts a control it lacks", dialog,
         Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"dialog: font missing", dialog, Bytes{0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"accelerators: empty", accel, {}},
        {"accelerators: not whole entries", accel, {0x81, 0, 'A', 0, 1, 0, 0}},
        {"accelerators: no end mark", accel, {0x01, 0, 'A', 0, 1, 0, 0, 0}},
        {"accelerators: end mark before the end", accel, {0x81, 0, 'A', 0, 1, 0, 0, 0, 0x81, 0, 'B', 0, 1, 0, 0, 0}},
        {"icon group: short", group, {0, 0, 1, 0}},
        {"icon group: counts more images than it has", group, {0, 0, 1, 0, 9, 0}},
        {"icon group: a cursor group", group, {0, 0, 2, 0, 0, 0}},
        {"strings: fewer than 16 slots", strings, Bytes(30, 0)},
        {"strings: a slot longer than the block", strings, huge_slot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.decode(c.data));
    }
    // The smallest well-formed ones, so that the refusals above are for the damage.
    EXPECT_TRUE(bar({0x66, 0, 0, 0}));
    EXPECT_TRUE(menu({0, 0, 0, 0, 0x80, 0, 1, 0, 'a', 0, 0, 0}));
    // With the refusal of nested(9) above, this pins the depth limit at exactly eight levels.
    EXPECT_TRUE(menu(nested(8)));
    // The smallest dialog is 24 bytes: style and extended style (8), control count (2), position
    // and size (8), then one zero word each for menu, class and title (6).
    EXPECT_TRUE(dialog(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(accel({0x81, 0, 'A', 0, 1, 0, 0, 0}));
    EXPECT_TRUE(group({0, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(strings(sixteen_empty));
}

}  // namespace
