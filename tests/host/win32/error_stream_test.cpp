// Whether a failed start also needs a message box: decided by what the
// error stream is, checked on real handles of each kind.

#include "error_stream.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace orlune::host::win32 {
namespace {

using platform::testing::TempFolder;

TEST(ErrorStream, OnlyAFileAPipeOrAConsoleIsRead) {
    const std::pair<ErrorStream, bool> cases[] = {
        {ErrorStream::Missing, false},  {ErrorStream::File, true},     {ErrorStream::Pipe, true},
        {ErrorStream::Character, true}, {ErrorStream::Unknown, false},
    };
    for (const auto& [kind, read] : cases)
        EXPECT_EQ(error_stream_is_read(kind), read) << static_cast<int>(kind);
}

TEST(ErrorStream, TheKindOfARealHandle) {
    TempFolder temp;
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    HANDLE file = CreateFileW((temp.path() / L"errors.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // no stream at all

    const std::pair<HANDLE, ErrorStream> cases[] = {
        {nullptr, ErrorStream::Missing}, {INVALID_HANDLE_VALUE, ErrorStream::Missing},
        {write_end, ErrorStream::Pipe},  {file, ErrorStream::File},
        {nul, ErrorStream::Character},   {event, ErrorStream::Unknown},
    };
    for (const auto& [handle, kind] : cases)
        EXPECT_EQ(error_stream_kind(handle), kind) << static_cast<int>(kind);

    for (HANDLE handle : {read_end, write_end, file, nul, event}) CloseHandle(handle);
}

}  // namespace
}  // namespace orlune::host::win32
