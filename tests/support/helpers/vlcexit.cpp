// libvlc decodes a film into memory through our frame callbacks and is
// released. libvlc keeps blocks of its plugins past that (allocated on its own
// threads, the plugins unloaded by the end, so no frame has a name or even a
// module): a leak-checking build passes over them. With "lose", our format
// callback, which libvlc calls from its own thread, loses 4,321 bytes: that
// leak must be reported whatever libvlc leaks beside it. With "race", our
// display callback writes a count after its hand-over that the main thread
// writes too: that race must be reported whatever rules hide libvlc's own.
#include <vlc/vlc.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int LostBytes = 4321;

struct Film
{
    bool lose = false;
    bool race = false;
    int unguarded = 0;
    std::vector<unsigned char> picture;
    std::mutex mutex;
    std::condition_variable shown;
    bool frameShown = false;
};

unsigned format(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches, unsigned *lines)
{
    auto *film = static_cast<Film *>(*opaque);
    if (film->lose) {
        film->lose = false; // once: libvlc may ask for the format again
        // Through a volatile pointer, which the compiler may not drop with
        // the allocation; cleared, so that no copy of it is left to find.
        char *volatile lost = static_cast<char *>(std::malloc(LostBytes));
        std::memset(lost, 1, LostBytes);
        lost = nullptr;
    }
    std::memcpy(chroma, "RV32", 4);
    pitches[0] = *width * 4;
    lines[0] = *height;
    film->picture.assign(std::size_t(pitches[0]) * lines[0], 0);
    return 1;
}

void *lock(void *opaque, void **planes)
{
    planes[0] = static_cast<Film *>(opaque)->picture.data();
    return nullptr;
}

void display(void *opaque, void *)
{
    auto *film = static_cast<Film *>(opaque);
    {
        std::lock_guard<std::mutex> guard(film->mutex);
        film->frameShown = true;
    }
    film->shown.notify_all();
    if (film->race) {
        ++film->unguarded;
    }
}

} // namespace

// vlcexit FILM [lose|race]: 0 once a frame was shown and everything released.
int main(int argc, char **argv)
{
    if (argc < 2) {
        return 2;
    }
    Film film;
    film.lose = argc > 2 && std::strcmp(argv[2], "lose") == 0;
    film.race = argc > 2 && std::strcmp(argv[2], "race") == 0;
    const char *options[] = {"--quiet", "--no-audio", "--aout=dummy"};
    libvlc_instance_t *vlc = libvlc_new(3, options);
    if (!vlc) {
        return 3;
    }
    libvlc_media_t *media = libvlc_media_new_path(vlc, argv[1]);
    libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    libvlc_video_set_callbacks(player, lock, nullptr, display, &film);
    libvlc_video_set_format_callbacks(player, format, nullptr);
    libvlc_media_player_play(player);
    bool shown = false;
    {
        std::unique_lock<std::mutex> guard(film.mutex);
        shown = film.shown.wait_for(guard, std::chrono::seconds(20), [&film] { return film.frameShown; });
    }
    if (film.race) {
        film.unguarded = 7;
    }
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_release(vlc);
    return shown ? 0 : 4;
}
