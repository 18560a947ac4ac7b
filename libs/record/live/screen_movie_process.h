#pragma once
// The take's screen grab and its movie encoder in a process of their own:
// the application's own executable started with kScreenMovieOption, leading
// a session of its own (see screen_movie.h for why). It grabs and encodes
// as the recording thread would here, its threads named and raised as here.
//
// Lines of text go both ways. On its standard input: the size to open the
// codec for, the stream to start, the stop. On its standard output: each
// frame appended ("frame <index> <ns>"), the first failure, the capture
// rectangle and a sign of life a few times a second, the stream's own end,
// and the finished movie. Its standard input closing (this process gone,
// killed or not) stops the grab and finishes the movie there: no recording
// outlives the take. A process that dies or stops answering mid-take ends
// the take with a failure; the movie keeps its complete fragments.
//
// Only the X11 stream moves there: a Wayland stream is the portal's session
// of this process (its PipeWire remote, the stream opened ahead of the
// take), so a Wayland take grabs and encodes here.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/live/screen_movie.h"

namespace pivra::live {

inline constexpr std::string_view kScreenMovieOption = "--screen-movie";

// The command that starts a screen movie process, before its own
// arguments. Empty, as it is until set: takes grab and encode here.
void use_screen_movie_process(std::vector<std::string> command);

// The process's main, for an executable whose argv[1] is kScreenMovieOption:
// 0 once the movie is finished, 1 when it could not be, 2 for arguments it
// cannot read.
int run_screen_movie_process(int argc, char** argv);

// For the main of an executable that can record takes: runs the screen
// movie process when started as one and answers its exit code; else makes
// this executable (/proc/self/exe) the command of those processes and
// answers none.
std::optional<int> screen_movie_entry(int argc, char** argv);

// The movie in a process started with the command set; none when no
// command is set or the process cannot be started.
std::unique_ptr<ScreenMovie> spawn_screen_movie(const std::filesystem::path& movie, std::uint32_t fps,
                                               ScreenNotices notices);

}  // namespace pivra::live
