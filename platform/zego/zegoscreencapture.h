#pragma once

// Our stand-in of the Zego screen-capture module: captures a rectangle of the
// desktop on the module's own thread. Frame and error notifications run on
// that thread; after zego_screencapture_stop_capture returns, none follows.

#ifdef __cplusplus
extern "C" {
#endif

struct zego_screencapture_video_format
{
    int width;
    int height;
    int strides[4];
    int rotation;
    int video_pixel_format; // 4 = 32-bit BGRA
};

// 1 unexpected, 2 target unspecified, 3 target invalid, 4 capture function failed.
typedef void (*zego_screencapture_captured_frame_available_notify_func)(
    const char *data, unsigned int length, const struct zego_screencapture_video_format *format,
    unsigned long long reference_time, unsigned int reference_time_scale, void *user_data);
typedef void (*zego_screencapture_capture_error_notify_func)(int error, void *user_data);

void zego_screencapture_set_log_level(int level, const char *folder);
void zego_screencapture_reg_captured_frame_available_notify(zego_screencapture_captured_frame_available_notify_func fn,
                                                            void *user_data);
void zego_screencapture_reg_capture_error_notify(zego_screencapture_capture_error_notify_func fn, void *user_data);
void zego_screencapture_enable_click_animation(int enable);
void zego_screencapture_init(void);
void zego_screencapture_uninit(void);
void zego_screencapture_set_fps(int fps);
void zego_screencapture_set_target_window(unsigned long long window);
void zego_screencapture_set_target_rect(int x, int y, int width, int height);
int zego_screencapture_start_capture(void);
void zego_screencapture_stop_capture(void);
void zego_screencapture_set_cursor_visible(int visible);

#ifdef __cplusplus
}
#endif
