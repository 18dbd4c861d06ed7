// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/StartUpDictionary.h"

namespace {

namespace fs = std::filesystem;

// A temporary installation tree (prefix/bin/dicom and its installed dictionary) and a
// temporary current directory apart from it.
class StartUpDictionaryTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/StartUpDictionaryTest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        home = fs::current_path();
        fs::create_directories(root / "prefix" / "bin");
        fs::create_directories(root / "cwd");
        fs::current_path(root / "cwd");
        executable = (root / "prefix" / "bin" / "dicom").string();
    }
    void TearDown() override {
        fs::current_path(home);
        fs::remove_all(root);
    }

    static void Write(const fs::path& path) {
        if (path.has_parent_path()) fs::create_directories(path.parent_path());
        std::ofstream(path) << "(0008,0016) VR=\"UI\" Keyword=\"SOPClassUID\"\n";
    }
    void Install() { Write(InstalledDictionary(executable)); }

    fs::path root;
    fs::path home;
    std::string executable;
};

TEST_F(StartUpDictionaryTest, InstalledDictionaryLiesUnderTheSharedDataBesideBin) {
    std::string installed = InstalledDictionary(executable);
    EXPECT_EQ(installed.rfind(root.string() + "/prefix/bin/", 0), 0u) << installed;
    EXPECT_EQ(fs::weakly_canonical(installed), root / "prefix" / "share" / "dicom" / "dd.txt");
}

TEST_F(StartUpDictionaryTest, CurrentDirectoryWinsOverTheInstalledOne) {
    Install();
    Write("dd.txt");
    EXPECT_EQ(StartUpDictionary(executable), "dd.txt");
}

TEST_F(StartUpDictionaryTest, CurrentDirectoryWinsEvenWhenItsFileIsEmpty) {
    Install();
    std::ofstream("dd.txt").close();
    EXPECT_EQ(StartUpDictionary(executable), "dd.txt");
}

TEST_F(StartUpDictionaryTest, InstalledOneIsUsedWithoutACurrentDirectoryFile) {
    Install();
    EXPECT_EQ(StartUpDictionary(executable), InstalledDictionary(executable));
}

// Neither file: "dd.txt" is loaded and fails, which leaves the dictionary empty.
TEST_F(StartUpDictionaryTest, NeitherGivesTheCurrentDirectoryName) {
    EXPECT_EQ(StartUpDictionary(executable), "dd.txt");
    EXPECT_EQ(StartUpDictionary(""), "dd.txt");
}

// The built tool finds the source tree's dictionary the way an installed one finds its own,
// when the build directory lies directly under the source tree (build/, build-sanitize/, ...).
TEST(BuildTreeDictionaryTest, BuiltToolFindsTheSourceTreeDictionary) {
    fs::path binary = fs::canonical(DICOM_BINARY);
    if (!fs::equivalent(binary.parent_path().parent_path(), DICOM_SOURCE_DIR))
        GTEST_SKIP() << "the build directory is not directly under " << DICOM_SOURCE_DIR;
    fs::path installed = InstalledDictionary(binary.string());
    ASSERT_TRUE(fs::exists(installed)) << installed;
    EXPECT_TRUE(fs::equivalent(installed, DICOM_SOURCE_DIR "/share/dicom/dd.txt")) << installed;
}

TEST(RunningExecutableTest, IsThisTestProgram) {
    std::string path = RunningExecutable();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(fs::path(path).filename(), "test_app");
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

} // namespace
