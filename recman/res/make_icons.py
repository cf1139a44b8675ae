#!/usr/bin/env python3
"""Writes the recording manager's icons with the scheduler's drawing: the tray's idle and
recording icons for a card with a tuner (a television) and without one (a grey screen), and the
monitor's small icon. Run from this folder."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'scheduler', 'icons'))
from make_icons import icon  # noqa: E402

RED = (30, 30, 230, 255)
GREY = (150, 150, 150, 255)
icon('idle_tuner.ico', None)
icon('idle_no_tuner.ico', None, screen=GREY)
icon('recording_tuner.ico', RED)
icon('recording_no_tuner.ico', RED, screen=GREY)
