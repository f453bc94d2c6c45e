#!/usr/bin/env python3
"""Draws the student's responder button, 300 x 260 each.

Run from anywhere; writes beside this file:
  responder/responder_{3,2,1}.png           the countdown's discs with their digit
  responder/responder_answer.png            the answer button (a buzzer), and _hover
  responder/responder_anwser_disable.png    the button once answered
"""
import os

from icon_marks import buzzer, render, segment

HERE = os.path.dirname(os.path.abspath(__file__))

WIDTH, HEIGHT = 300, 260
DISC = (150, 130, 118)
ORANGE = (246, 142, 48)
BLUE = (95, 162, 238)
LIGHT_BLUE = (132, 190, 255)
GREY = (178, 184, 190)
STROKE = 0.16


def digit(n):
    """The digit as strokes in the disc's coordinates."""
    return {
        3: [segment(-0.3, -0.5, 0.3, -0.5, STROKE), segment(0.3, -0.5, 0.3, 0.5, STROKE),
            segment(-0.2, 0.0, 0.3, 0.0, STROKE), segment(-0.3, 0.5, 0.3, 0.5, STROKE)],
        2: [segment(-0.3, -0.5, 0.3, -0.5, STROKE), segment(0.3, -0.5, 0.3, 0.0, STROKE),
            segment(0.3, 0.0, -0.3, 0.0, STROKE), segment(-0.3, 0.0, -0.3, 0.5, STROKE),
            segment(-0.3, 0.5, 0.3, 0.5, STROKE)],
        1: [segment(0.05, -0.5, 0.05, 0.5, STROKE), segment(0.05, -0.5, -0.2, -0.3, STROKE),
            segment(-0.2, 0.5, 0.3, 0.5, STROKE)],
    }[n]


def write(name, data):
    os.makedirs(os.path.join(HERE, "responder"), exist_ok=True)
    with open(os.path.join(HERE, "responder", name), "wb") as out:
        out.write(data)


def main():
    for n in (3, 2, 1):
        write("responder_%d.png" % n, render(WIDTH, HEIGHT, ORANGE, digit(n), disc=DISC))
    write("responder_answer.png", render(WIDTH, HEIGHT, BLUE, buzzer(), disc=DISC))
    write("responder_answer_hover.png", render(WIDTH, HEIGHT, LIGHT_BLUE, buzzer(), disc=DISC))
    write("responder_anwser_disable.png", render(WIDTH, HEIGHT, GREY, buzzer(), disc=DISC))


if __name__ == "__main__":
    main()
