#!/usr/bin/env python3
"""Draws the floating control bar's own images.

Run from anywhere; writes beside this file:
  bars/controlbar_background.9.png  the button column's nine-patch background
  bars/<icon>.png                   the column's 40 x 32 button icons
  bars/toolsetsubbtn/toolset_*_btn.png  the tool case's 40 x 40 buttons
  bars/timer_background_2x.png      the countdown window's digit card
  bars/small/<icon>.png             the action bar's and the tiles' icons
  tiles/icon/preview/bar_mic_*.png  a tile's microphone button, on and off

Each icon is a disc of its colour (the state's: hover darker, off red) with
the mark of what the button does drawn over it (icon_marks.py).
"""
import os

import icon_marks as m
from make_images import nine_patch_marks, png

DARK = (0x3a, 0x45, 0x51)

# name: the mark over the disc, and its colour when not white.
MARKS = {
    "icon_qy_all_audio_unmuted": [m.microphone()],
    "icon_qy_all_audio_muted": [m.microphone(), m.slash()],
    "icon_qy_all_unauthorized": [m.pen(), m.slash()],
    "icon_qy_all_authorized": [m.pen()],
    "icon_reward_all": [m.star()],
    "icon_qy_new_whiteboard": ([m.board_plus()], DARK),
    "icon_qy_cloudbox": [m.cloud()],
    "icon_qy_coursewaremgr": [m.document()],
    "icon_qy_onlinetest": [m.checklist()],
    "icon_qy_student_rank": [m.rising_bars(3, 3)],
    "icon_qy_snapshot": ([m.camera_small(), m.camera_small_lens()], DARK),
    "icon_qy_student_signIn": [m.check()],
    "share_screen_ico": [m.monitor()],
    "save_blackboard": [m.floppy()],
    "open_local_media_file": [m.play()],
    "icon_qy_chat": [m.speech()],
    "toolsetsubbtn/toolset_btn": ([m.toolbox()], DARK),
    "toolsetsubbtn/toolset_dice_btn": [m.dice()],
    "toolsetsubbtn/toolset_responder_btn": [m.buzzer()],
    "toolsetsubbtn/toolset_timer_btn": [m.stopwatch()],
    "icon_network_unknown": [m.rising_bars(4, 0)],
    "icon_network_excellent": [m.rising_bars(4, 4)],
    "icon_network_good": [m.rising_bars(4, 3)],
    "icon_network_poor": [m.rising_bars(4, 2)],
    "icon_network_bad": [m.rising_bars(4, 1)],
    "icon_rejoin_stream_channel": [m.circular_arrow()],
    "icon_qy_volume": [m.speaker(), m.sound_waves()],
    "icon_qy_volume_slience": [m.speaker(), m.slash()],
    "icon_qy_check_devices": [m.headset()],
    "preview/bar_camera_open": ([m.camera()], DARK),
    "preview/bar_camera_close": [m.camera(), m.slash()],
    "preview/bar_reward": [m.star()],
    "preview/bar_authorize": [m.pen()],
    "icon_enter_board": [m.arrow_in()],
    "icon_leave_board": [m.arrow_out()],
    # The tile's reward badge: the star at the left end, the right part left
    # for the count the status strip lays over it.
    "preview/status_rewardnum": [[lambda u, v, tip=tip: tip(u + 0.89, v) for tip in m.star(0.7)]],
    "icon_qy_authorized": [m.pen()],
    "icon_stop_stream_talk": [m.stop()],
    "icon_assist_test_device": [m.headset()],
    "cobalt/icon_auth_scribble_hover": [m.pen()],
    "cobalt/icon_auth_doc_hover": [m.document()],
    "cobalt/icon_mic_closed_status": [m.microphone(), m.slash()],
    "icon_wifi_low": [m.wifi(0)],
    "icon_wifi_middle": [m.wifi(1)],
    "icon_wifi_large": [m.wifi(2)],
    "tiles/bar_mic_open": ([m.microphone()], DARK),
    "tiles/bar_mic_close": [m.microphone(), m.slash()],
}


def mark_of(name):
    """The mark of an icon, its hover form's the same as the plain one's."""
    mark = MARKS.get(name) or MARKS[name[: -len("_hover")]]
    return mark if isinstance(mark, tuple) else (mark, (255, 255, 255))

HERE = os.path.dirname(os.path.abspath(__file__))

ICONS = {
    "icon_qy_all_audio_unmuted": (0x56, 0xc8, 0xb4),
    "icon_qy_all_audio_muted": (0xff, 0x4d, 0x44),
    "icon_qy_all_unauthorized": (0x9a, 0xa4, 0xb0),
    "icon_qy_all_authorized": (0x5f, 0xa2, 0xee),
    "icon_reward_all": (0xff, 0xc1, 0x07),
    "icon_qy_new_whiteboard": (0xf0, 0xf0, 0xf0),
    "icon_qy_cloudbox": (0x84, 0xbe, 0xff),
    "icon_qy_coursewaremgr": (0xb0, 0x8c, 0xe6),
    "icon_qy_onlinetest": (0x7c, 0xd9, 0x6a),
    "icon_qy_student_rank": (0xff, 0x9f, 0x43),
    "icon_qy_snapshot": (0xd0, 0xd0, 0xd0),
    "icon_qy_student_signIn": (0x4c, 0xaf, 0x50),
    "share_screen_ico": (0x29, 0xb6, 0xf6),
    "save_blackboard": (0x8d, 0x6e, 0x63),
    "open_local_media_file": (0xec, 0x40, 0x7a),
    "icon_qy_chat": (0x26, 0xc6, 0xda),
    "toolsetsubbtn/toolset_btn": (0xff, 0xee, 0x58),
}


# name: (width, height, colour); a disc, or a rounded badge when wider than high.
SMALL = {
    "icon_network_unknown": (18, 18, (0x9a, 0xa4, 0xb0)),
    "icon_network_unknown_hover": (18, 18, (0x7a, 0x84, 0x90)),
    "icon_network_excellent": (18, 18, (0x4c, 0xaf, 0x50)),
    "icon_network_excellent_hover": (18, 18, (0x38, 0x8e, 0x3c)),
    "icon_network_good": (18, 18, (0x8b, 0xc3, 0x4a)),
    "icon_network_good_hover": (18, 18, (0x68, 0x9f, 0x38)),
    "icon_network_poor": (18, 18, (0xff, 0xc1, 0x07)),
    "icon_network_poor_hover": (18, 18, (0xff, 0xa0, 0x00)),
    "icon_network_bad": (18, 18, (0xf4, 0x43, 0x36)),
    "icon_network_bad_hover": (18, 18, (0xd3, 0x2f, 0x2f)),
    "icon_rejoin_stream_channel": (18, 18, (0x56, 0xc8, 0xb4)),
    "icon_rejoin_stream_channel_hover": (18, 18, (0x3a, 0xa8, 0x94)),
    "icon_qy_volume": (18, 18, (0x5f, 0xa2, 0xee)),
    "icon_qy_volume_hover": (18, 18, (0x84, 0xbe, 0xff)),
    "icon_qy_volume_slience": (18, 18, (0xb0, 0xb0, 0xb0)),
    "icon_qy_volume_slience_hover": (18, 18, (0x90, 0x90, 0x90)),
    "icon_qy_check_devices": (18, 18, (0x26, 0xc6, 0xda)),
    "icon_qy_check_devices_hover": (18, 18, (0x00, 0xa0, 0xb8)),
    "preview/bar_camera_open": (30, 30, (0xf0, 0xf0, 0xf0)),
    "preview/bar_camera_close": (30, 30, (0xf4, 0x43, 0x36)),
    "preview/bar_reward": (30, 30, (0xff, 0xc1, 0x07)),
    "preview/bar_reward_hover": (30, 30, (0xff, 0xa0, 0x00)),
    "preview/bar_authorize": (30, 30, (0x9a, 0xa4, 0xb0)),
    "preview/bar_authorize_hover": (30, 30, (0x5f, 0xa2, 0xee)),
    "icon_enter_board": (30, 30, (0x56, 0xc8, 0xb4)),
    "icon_enter_board_hover": (30, 30, (0x3a, 0xa8, 0x94)),
    "icon_leave_board": (30, 30, (0xec, 0x40, 0x7a)),
    "icon_leave_board_hover": (30, 30, (0xc2, 0x18, 0x5b)),
    "preview/status_rewardnum": (52, 30, (0xff, 0xd5, 0x4f)),
    "icon_qy_authorized": (30, 30, (0x5f, 0xa2, 0xee)),
    "icon_stop_stream_talk": (30, 30, (0xf4, 0x43, 0x36)),
    "icon_stop_stream_talk_hover": (30, 30, (0xd3, 0x2f, 0x2f)),
    "icon_assist_test_device": (30, 30, (0x26, 0xc6, 0xda)),
    "icon_assist_test_device_hover": (30, 30, (0x00, 0xa0, 0xb8)),
    "cobalt/icon_auth_scribble_hover": (26, 26, (0x5f, 0xa2, 0xee)),
    "cobalt/icon_auth_doc_hover": (26, 26, (0x56, 0xc8, 0xb4)),
    "cobalt/icon_mic_closed_status": (26, 26, (0xf4, 0x43, 0x36)),
    "icon_wifi_low": (26, 26, (0xf4, 0x43, 0x36)),
    "icon_wifi_middle": (26, 26, (0xff, 0xc1, 0x07)),
    "icon_wifi_large": (26, 26, (0x4c, 0xaf, 0x50)),
}


def small(name, w, h, colour):
    mark, ink = mark_of(name)
    return m.render(w, h, colour, mark, ink)


# The tool case's 40 x 40 buttons: name: colour.
TOOL_CASE = {
    "toolsetsubbtn/toolset_dice_btn": (0xff, 0x9f, 0x43),
    "toolsetsubbtn/toolset_responder_btn": (0xec, 0x40, 0x7a),
    "toolsetsubbtn/toolset_timer_btn": (0x8e, 0x24, 0xaa),
}


def tool_case_icon(name, colour):
    """A 32 x 32 disc of the colour with its mark, in the middle of a 40 x 40 button."""
    mark, ink = mark_of(name)
    return m.render(40, 40, colour, mark, ink, disc=(20, 20, 16))


def timer_digit_background():
    """The countdown window's 34 x 50 digit card: light grey, rounded, a thin
    line across its middle."""
    w, h = 34, 50
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            corner = min(x, w - 1 - x) + min(y, h - 1 - y)
            if corner < 3 and min(x, w - 1 - x, y, h - 1 - y) < 2:
                row.append((0, 0, 0, 0))
            elif y in (h // 2 - 1, h // 2):
                row.append((0xdc, 0xdc, 0xdc, 255))
            else:
                row.append((0xf2, 0xf2, 0xf2, 255))
        rows.append(row)
    return png(w, h, rows)


def column_background():
    """A 24 x 24 dark rounded column; its middle stretches."""
    inner = 24
    size = inner + 2
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(inner):
        for x in range(inner):
            corner = min(x, inner - 1 - x) + min(y, inner - 1 - y)
            if corner >= 3 or min(x, inner - 1 - x, y, inner - 1 - y) >= 2:
                pixels[y + 1][x + 1] = (0x3a, 0x45, 0x51, 235)
    nine_patch_marks(pixels, size, (8, 16), (6, inner - 6))
    return png(size, size, pixels)


def icon(name, colour):
    """A 26 x 26 disc of the colour with its mark, in the middle of a 40 x 32 button."""
    w, h = 40, 32
    mark, ink = mark_of(name)
    return m.render(w, h, colour, mark, ink, disc=(20, 16, 13))


# A tile's microphone button: 26 x 26, white when on, red when off.
TILES = {
    "bar_mic_open": (0xff, 0xff, 0xff),
    "bar_mic_close": (0xe6, 0x50, 0x46),
}


def main():
    out = os.path.join(HERE, "bars")
    os.makedirs(os.path.join(out, "toolsetsubbtn"), exist_ok=True)
    with open(os.path.join(out, "controlbar_background.9.png"), "wb") as f:
        f.write(column_background())
    for name, (w, h, colour) in SMALL.items():
        path = os.path.join(out, "small", name + ".png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(small(name, w, h, colour))
    for name, colour in ICONS.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(icon(name, colour))
    for name, colour in TOOL_CASE.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(tool_case_icon(name, colour))
    with open(os.path.join(out, "timer_background_2x.png"), "wb") as f:
        f.write(timer_digit_background())
    tiles = os.path.join(HERE, "tiles", "icon", "preview")
    for name, colour in TILES.items():
        with open(os.path.join(tiles, name + ".png"), "wb") as f:
            f.write(small("tiles/" + name, 26, 26, colour))


if __name__ == "__main__":
    main()
