#pragma once

// A scratch folder of the test's own under the system's temporary folder. ctest runs test programs side by
// side, so the folder is made under a unique name by one call that fails rather than share a folder that
// exists already (mkdtemp); it goes, with everything in it, when the test ends.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace obt::test
{
class TempFolder
{
public:
    explicit TempFolder (const juce::String& prefix = "obt-test")
    {
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        base.createDirectory();
        std::string path = base.getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (path.data()) != nullptr)
            folder = juce::File (juce::String::fromUTF8 (path.c_str()));
        else
            ADD_FAILURE() << "no temporary folder under " << base.getFullPathName() << ": " << std::strerror (errno);
    }

    ~TempFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File operator[] (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }
    const juce::File& get() const { return folder; }

    /** Names of everything directly inside the folder or one of its subfolders, sorted, joined by ",". */
    juce::String fileNames (const juce::String& subfolder = {}) const
    {
        juce::StringArray names;
        for (const auto& f : folder.getChildFile (subfolder).findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names.joinIntoString (",");
    }

private:
    juce::File folder;
};
} // namespace obt::test
