#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Foundation/SxFiles.h"
#include "support/Fixtures.h"

namespace fs = std::filesystem;
using namespace SxPlatform;

namespace {

// Points the resource folder at a scratch folder for one test.
struct ResourceFolder : ScratchFolder {
    ResourceFolder() { SetResourceDirectory(Path()); }
    ~ResourceFolder() { SetResourceDirectory(""); }
};

mode_t ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode;
}

}  // namespace

TEST(Files, ReadWriteRoundTrip) {
    ScratchFolder folder;
    const std::string path = folder.File("a.bin");
    const std::string bytes("x\0y\xFF", 4);
    ASSERT_TRUE(WriteFileAtomically(path, bytes));
    EXPECT_EQ(ReadFile(path), bytes);
    ASSERT_TRUE(WriteFileAtomically(path, "shorter"));
    EXPECT_EQ(ReadFile(path), "shorter");
    // Only the target is left behind, no temporary files.
    EXPECT_EQ(ListDirectory(folder.Path()), std::vector<std::string>{"a.bin"});

    EXPECT_FALSE(ReadFile(path, 3).has_value());  // longer than allowed
    EXPECT_FALSE(ReadFile(folder.Path()).has_value());  // a folder
    EXPECT_FALSE(ReadFile(folder.File("missing")).has_value());
    EXPECT_FALSE(WriteFileAtomically(folder.File("no/such/folder/x"), "x"));
    EXPECT_EQ(ListDirectory(folder.Path()), std::vector<std::string>{"a.bin"});

    ASSERT_TRUE(WriteFileInPlace(path, "in place"));
    EXPECT_EQ(ReadFile(path), "in place");
    EXPECT_TRUE(ListDirectory(folder.File("missing")).empty());
}

TEST(Files, TemporaryDirectoryIsPrivate) {
    const std::string dir = TemporaryDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(TemporaryDirectory(), dir);
    const mode_t mode = ModeOf(dir);
    EXPECT_TRUE(S_ISDIR(mode));
    EXPECT_EQ(mode & 077, 0u);
}

TEST(Files, PrivateDirectoryRefusesAForeignOrOpenFolder) {
    ScratchFolder base;
    const std::string stable = base.File("velora-" + std::to_string(::geteuid()));

    // Made fresh: the stable name, mode 0700.
    EXPECT_EQ(MakePrivateDirectory(base.Path()), stable);
    EXPECT_EQ(ModeOf(stable) & 0777, 0700u);
    EXPECT_EQ(MakePrivateDirectory(base.Path() + "/"), stable);

    // Someone opened it up: a fresh private folder instead.
    ASSERT_EQ(::chmod(stable.c_str(), 0777), 0);
    const std::string other = MakePrivateDirectory(base.Path());
    EXPECT_NE(other, stable);
    EXPECT_EQ(ModeOf(other) & 0777, 0700u);

    // The name is a link to somewhere else: not followed.
    fs::remove_all(stable);
    ScratchFolder elsewhere;
    ASSERT_EQ(::chmod(elsewhere.Path().c_str(), 0700), 0);
    fs::create_directory_symlink(elsewhere.Path(), stable);
    const std::string third = MakePrivateDirectory(base.Path());
    EXPECT_NE(third, stable);
    EXPECT_TRUE(S_ISDIR(ModeOf(third)));
}

TEST(Files, PlainFileNames) {
    for (const char* ok : {"x", "photo.img", ".hidden", "a..b"}) EXPECT_TRUE(IsPlainFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "/abs", "../x"}) EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
}

TEST(ResourceFolder, LookupOrder) {
    ResourceFolder root;
    root.Write("top.png", "t");
    root.Write("Overlays/grunge.png", "g");
    ScratchFolder outside;
    outside.Write("abs.png", "a");

    EXPECT_EQ(ResourceDirectory(), root.Path());
    EXPECT_EQ(FindResourceFile("top.png"), root.File("top.png"));
    EXPECT_EQ(FindResourceFile("Overlays/grunge.png"), root.File("Overlays/grunge.png"));
    EXPECT_EQ(FindResourceFile(outside.File("abs.png")), outside.File("abs.png"));
    EXPECT_EQ(FindResourceFile("missing.png"), "");
    EXPECT_EQ(FindResourceFile(""), "");

    // An absolute path that does not exist is looked up below the resource
    // folder as "<folder>/<path>", where it is normally missing.
    const std::string ghost = outside.File("ghost.png");
    EXPECT_EQ(FindResourceFile(ghost), "");
    root.Write(ghost.substr(1), "found");
    EXPECT_EQ(FindResourceFile(ghost), root.Path() + "/" + ghost);
}

TEST(ResourceFolder, NeverLeavesTheFolder) {
    ResourceFolder root;
    root.Write("inner/x.png", "x");
    EXPECT_EQ(ResourcePath("inner/x.png"), root.File("inner/x.png"));
    for (const char* bad : {"..", "../x.png", "inner/../../x.png", "inner/.."}) {
        EXPECT_EQ(ResourcePath(bad), "") << bad;
        EXPECT_EQ(FindResourceFile(bad), "") << bad;
    }
    EXPECT_EQ(FindResourceFile("inner/../inner/x.png"), "");
    EXPECT_NE(ResourcePath("a..b.png"), "");
}

TEST(ResourceFolder, DefaultFolderIsTheSourceTreesDuringTests) {
    SetResourceDirectory("");
    const std::string dir = ResourceDirectory();
    EXPECT_FALSE(dir.empty());
    EXPECT_NE(dir.find("Resources"), std::string::npos);
}
