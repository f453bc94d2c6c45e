#!/usr/bin/env python3
"""Draws the replay window's pictures.

Run from anywhere; writes beside this file:
  icon/icon_replay.png, icon/icon_replay_hover.png                 play, 20 x 20
  icon/icon_replay_pause.png, icon/icon_replay_pause_hover.png     pause, 20 x 20
  icon/icon_replay_fullscreen.png (and _hover)                     full screen, 20 x 20
  icon/large_icon_play.png (and _hover)                            the first play button, 82 x 82
  icon/icon_change_replay_engine.png (and _hover)                  the player switch, 20 x 20
"""
import os

from icon_marks import polygon, rect, render, segment

HERE = os.path.dirname(os.path.abspath(__file__))

GREY = (70, 70, 70)
BLUE = (95, 162, 238)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def play():
    return [polygon((-0.26, -0.42), (-0.26, 0.42), (0.46, 0.0))]


def pause():
    return [rect(-0.34, -0.4, -0.1, 0.4), rect(0.1, -0.4, 0.34, 0.4)]


def full_screen():
    corners = []
    for sx in (-1, 1):
        for sy in (-1, 1):
            corners += [segment(0.44 * sx, 0.44 * sy, 0.16 * sx, 0.44 * sy, 0.12),
                        segment(0.44 * sx, 0.44 * sy, 0.44 * sx, 0.16 * sy, 0.12)]
    return corners


def switch():
    return [segment(-0.4, -0.18, 0.3, -0.18, 0.11), polygon((0.22, -0.36), (0.46, -0.18), (0.22, 0.0)),
            segment(0.4, 0.2, -0.3, 0.2, 0.11), polygon((-0.22, 0.02), (-0.46, 0.2), (-0.22, 0.38))]


def main():
    for name, mark in (("icon_replay", play()), ("icon_replay_pause", pause()),
                       ("icon_replay_fullscreen", full_screen()), ("icon_change_replay_engine", switch())):
        write("icon/%s.png" % name, render(20, 20, GREY, mark))
        write("icon/%s_hover.png" % name, render(20, 20, BLUE, mark))
    write("icon/large_icon_play.png", render(82, 82, GREY, play()))
    write("icon/large_icon_play_hover.png", render(82, 82, BLUE, play()))


if __name__ == "__main__":
    main()
