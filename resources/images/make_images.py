#!/usr/bin/env python3
"""Writes the application's pictures as SVG drawings into this folder, all in one look.

Every picture the screens name ("name.png") is drawn here as "name.svg"; the view layer finds the drawing
when the bundle has no bitmap of that name, takes its size in points from the root element's width and
height, and the presenter renders it with librsvg at the window's scale. A picture that stretches to fill
frames of any size carries "data-caps": the width in points of its border, which keeps its size while the
edges and the middle stretch between.

The look: deep navy surfaces with a soft top light, teal for what acts, green for yes, red for no and
danger, white line glyphs with round ends. Run it after changing a drawing; the output is kept in the tree.
Usage: make_images.py [FOLDER]   (default: the folder of this script)
"""
import os
import sys

INK = "#0b1422"
NAVY = "#13223a"
SLATE = "#1d3253"
STEEL = "#2b4a72"
MIST = "#8fa6c2"
TEAL = "#25b0d4"
TEAL_DARK = "#14738f"
GREEN = "#33b36a"
GREEN_DARK = "#1b7441"
RED = "#d7493f"
RED_DARK = "#8e2620"
GREY = "#6f7d8f"
GREY_DARK = "#3b4656"
AMBER = "#f2b441"
WHITE = "#f4f8fc"
# The tops of faces that carry white text: dark enough that the text contrasts with them at least 4.5:1.
TEAL_FACE = "#167a96"
GREEN_FACE = "#22804a"
RED_FACE = "#c03a31"
GREY_FACE = "#5c6777"

# name -> svg text
PICTURES = {}


def svg(w, h, body, caps=None, stretch=False, defs=""):
    attrs = f'width="{w}" height="{h}" viewBox="0 0 {w} {h}"'
    if caps:
        attrs += f' data-caps="{caps}"'
    if stretch or caps:
        attrs += ' preserveAspectRatio="none"'
    d = f"<defs>{defs}</defs>" if defs else ""
    return f'<svg xmlns="http://www.w3.org/2000/svg" {attrs}>{d}{body}</svg>\n'


def grad(gid, top, bottom, vertical=True):
    x2, y2 = ("0", "1") if vertical else ("1", "0")
    return (f'<linearGradient id="{gid}" x1="0" y1="0" x2="{x2}" y2="{y2}">'
            f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient>')


def face(w, h, top, bottom, radius, border, glow=0.22, inset=0.5):
    """A rounded surface: gradient fill, a light line along its top, a border."""
    defs = grad("g", top, bottom)
    x = y = inset
    body = (f'<rect x="{x}" y="{y}" width="{w - 2 * inset}" height="{h - 2 * inset}" rx="{radius}" fill="url(#g)" '
            f'stroke="{border}" stroke-width="1"/>'
            f'<rect x="{radius * 0.6 + 1}" y="1.5" width="{max(0, w - 2 * radius * 0.6 - 2)}" height="1" rx="0.5" '
            f'fill="{WHITE}" fill-opacity="{glow}"/>')
    return defs, body


def button(name, w, h, top, bottom, border, radius=8, caps=10, extra=""):
    defs, body = face(w, h, top, bottom, radius, border)
    PICTURES[name] = svg(w, h, body + extra, caps=caps, defs=defs)


def back_button(name, w, h, top, bottom, border, radius=6, caps=8):
    """A back button pointed at its left end: the point lies in the left cap, so it keeps its shape however
    wide the button is stretched, and the title centred on the button stays clear of it."""
    defs = grad("g", top, bottom)
    r, x0, x1, y1 = radius, caps, w - 0.5, h - 0.5
    body = (f'<path d="M{x0} 0.5 H{x1 - r} Q{x1} 0.5 {x1} {0.5 + r} V{y1 - r} Q{x1} {y1} {x1 - r} {y1} H{x0} '
            f'L0.5 {h / 2} Z" fill="url(#g)" stroke="{border}" stroke-width="1" stroke-linejoin="round"/>'
            f'<rect x="{x0 + 1}" y="1.5" width="{max(0, x1 - r - x0 - 2)}" height="1" rx="0.5" fill="{WHITE}" '
            f'fill-opacity="0.22"/>')
    PICTURES[name] = svg(w, h, body, caps=caps, defs=defs)


def panel(name, w, h, radius=12, caps=14, top=SLATE, bottom=NAVY, border=MIST, alpha=1.0):
    defs = grad("g", top, bottom)
    body = (f'<rect x="1" y="1" width="{w - 2}" height="{h - 2}" rx="{radius}" fill="url(#g)" fill-opacity="{alpha}" '
            f'stroke="{border}" stroke-opacity="0.8" stroke-width="1.5"/>'
            f'<rect x="{radius}" y="3" width="{w - 2 * radius}" height="1" fill="{WHITE}" fill-opacity="0.25"/>')
    PICTURES[name] = svg(w, h, body, caps=caps, defs=defs)


def backdrop(name, w, h, top, bottom, extra="", defs_extra=""):
    defs = grad("g", top, bottom) + defs_extra
    PICTURES[name] = svg(w, h, f'<rect width="{w}" height="{h}" fill="url(#g)"/>' + extra, stretch=True, defs=defs)


def bar(name, w, h, top, bottom, line=True):
    extra = f'<rect y="0" width="{w}" height="1" fill="{WHITE}" fill-opacity="0.18"/>' if line else ""
    extra += f'<rect y="{h - 1}" width="{w}" height="1" fill="{INK}"/>'
    backdrop(name, w, h, top, bottom, extra)


def stroke(d, color=WHITE, width=2.5, opacity=1.0):
    return (f'<path d="{d}" fill="none" stroke="{color}" stroke-width="{width}" stroke-linecap="round" '
            f'stroke-linejoin="round" stroke-opacity="{opacity}"/>')


def fill(d, color=WHITE, opacity=1.0):
    return f'<path d="{d}" fill="{color}" fill-opacity="{opacity}"/>'


# Glyphs on a 24 x 24 grid; each returns SVG drawn with the given colour.
GLYPHS = {
    "play": lambda c: fill("M8 5 L19 12 L8 19 Z", c),
    "pause": lambda c: fill("M7 5 h3.5 v14 h-3.5 Z M13.5 5 h3.5 v14 h-3.5 Z", c),
    "ffwd": lambda c: fill("M3 6 L11 12 L3 18 Z M12 6 L20 12 L12 18 Z", c),
    "rewind": lambda c: fill("M21 6 L13 12 L21 18 Z M12 6 L4 12 L12 18 Z", c),
    "skipfwd": lambda c: fill("M5 6 L14 12 L5 18 Z M15.5 6 h3 v12 h-3 Z", c),
    "skipback": lambda c: fill("M19 6 L10 12 L19 18 Z M5.5 6 h3 v12 h-3 Z", c),
    "replay": lambda c: stroke("M6 9 A7 7 0 1 1 5 14", c) + fill("M2.5 5 L8.5 6 L5 11 Z", c),
    "quickskip": lambda c: stroke("M18 9 A7 7 0 1 0 19 14", c) + fill("M21.5 5 L15.5 6 L19 11 Z", c),
    "up": lambda c: fill("M12 5 L20 17 L4 17 Z", c),
    "down": lambda c: fill("M12 19 L4 7 L20 7 Z", c),
    "left": lambda c: fill("M5 12 L17 4 L17 20 Z", c),
    "right": lambda c: fill("M19 12 L7 4 L7 20 Z", c),
    "chevron_left": lambda c: stroke("M15 4 L7 12 L15 20", c, 3),
    "chevron_right": lambda c: stroke("M9 4 L17 12 L9 20", c, 3),
    "guide": lambda c: stroke("M4 6 H20 M4 12 H20 M4 18 H14", c) + fill("M16 16 h5 v4 h-5 Z", c),
    "menu": lambda c: stroke("M5 6 H19 M5 12 H19 M5 18 H19", c, 2.8),
    "dvr": lambda c: f'<circle cx="12" cy="12" r="8" fill="none" stroke="{c}" stroke-width="2.5"/>'
                     f'<circle cx="12" cy="12" r="3.5" fill="{RED}"/>',
    "lastch": lambda c: stroke("M9 6 L4 11 L9 16 M4 11 H15 A5 5 0 0 1 15 21 H11", c),
    "keypad": lambda c: "".join(f'<circle cx="{x}" cy="{y}" r="2" fill="{c}"/>'
                                for x in (6, 12, 18) for y in (5, 11, 17)) + f'<circle cx="12" cy="22" r="1.8" fill="{c}"/>',
    "chup": lambda c: stroke("M5 15 L12 8 L19 15", c, 3),
    "chdown": lambda c: stroke("M5 9 L12 16 L19 9", c, 3),
    "unknown": lambda c: f'<circle cx="12" cy="12" r="8.5" fill="none" stroke="{c}" stroke-width="2"/>'
                         + stroke("M9.5 9.5 A2.6 2.6 0 1 1 13 12 Q12 12.6 12 14.2", c, 2)
                         + f'<circle cx="12" cy="17.3" r="1.3" fill="{c}"/>',
    "tv": lambda c: f'<rect x="3" y="5" width="18" height="12" rx="2" fill="none" stroke="{c}" stroke-width="2.2"/>'
                    + stroke("M8 21 H16 M12 17 V21", c, 2.2),
    "connect": lambda c: f'<rect x="2.5" y="5" width="14" height="10" rx="1.5" fill="none" stroke="{c}" stroke-width="2"/>'
                         + stroke("M6 19 H13 M9.5 15 V19", c, 2) + stroke("M17 10 A5 5 0 0 1 17 17 M19.5 7.5 A8.5 8.5 0 0 1 19.5 19.5", c, 1.8),
    "directory": lambda c: "".join(f'<rect x="3" y="{y}" width="18" height="4.5" rx="1.2" fill="none" stroke="{c}" stroke-width="1.8"/>'
                                   f'<circle cx="6.3" cy="{y + 2.25}" r="1" fill="{c}"/>' for y in (3.5, 9.75, 16)),
    "media": lambda c: f'<rect x="3" y="5" width="18" height="14" rx="2" fill="none" stroke="{c}" stroke-width="2"/>'
                       + fill("M5 17 L10 11 L13 14.5 L15.5 12 L19 17 Z", c) + f'<circle cx="16" cy="8.8" r="1.7" fill="{c}"/>',
    "gear": lambda c: f'<circle cx="12" cy="12" r="4" fill="none" stroke="{c}" stroke-width="2.2"/>'
                      + "".join(stroke(f"M{12 + 6.2 * dx:.2f} {12 + 6.2 * dy:.2f} L{12 + 9 * dx:.2f} {12 + 9 * dy:.2f}", c, 2.6)
                                for dx, dy in ((1, 0), (0.707, 0.707), (0, 1), (-0.707, 0.707), (-1, 0), (-0.707, -0.707), (0, -1), (0.707, -0.707)))
                      + f'<circle cx="12" cy="12" r="6.4" fill="none" stroke="{c}" stroke-width="1.6"/>',
    "star": lambda c: fill("M12 3 L14.6 9 L21 9.4 L16 13.6 L17.6 20 L12 16.5 L6.4 20 L8 13.6 L3 9.4 L9.4 9 Z", c),
    "remote": lambda c: f'<rect x="7" y="2.5" width="10" height="19" rx="3" fill="none" stroke="{c}" stroke-width="2"/>'
                        + f'<circle cx="12" cy="7.5" r="2" fill="{c}"/>'
                        + "".join(f'<circle cx="{x}" cy="{y}" r="1" fill="{c}"/>' for x in (10, 14) for y in (12.5, 15.5, 18.5)),
    "options": lambda c: stroke("M4 7 H20 M4 12 H20 M4 17 H20", c, 2) + "".join(
        f'<circle cx="{x}" cy="{y}" r="2.3" fill="{INK}" stroke="{c}" stroke-width="2"/>' for x, y in ((9, 7), (15, 12), (7, 17))),
    "disconnect": lambda c: stroke("M12 3 V11", c, 2.6) + stroke("M7 6.5 A7.5 7.5 0 1 0 17 6.5", c, 2.6),
    "letterbox": lambda c: f'<rect x="2.5" y="4" width="19" height="16" rx="1.5" fill="none" stroke="{c}" stroke-width="1.8"/>'
                           + fill("M4 8 h16 v8 h-16 Z", c, 0.85),
    "standard": lambda c: f'<rect x="4" y="5" width="16" height="14" rx="1.5" fill="none" stroke="{c}" stroke-width="2"/>'
                          + fill("M7 8 h10 v8 h-10 Z", c, 0.85),
    "auto": lambda c: f'<rect x="3" y="5" width="18" height="14" rx="2" fill="none" stroke="{c}" stroke-width="2"/>'
                      + stroke("M8 16 L12 8 L16 16 M9.5 13 H14.5", c, 2),
    "gesture": lambda c: stroke("M9 20 V9.5 A1.6 1.6 0 0 1 12.2 9.5 V14 M12.2 12.5 A1.6 1.6 0 0 1 15.4 12.5 V14 "
                                "M15.4 13 A1.6 1.6 0 0 1 18.6 13 V16 A5 5 0 0 1 13.6 21 H11 L7 17", c, 1.9)
                         + stroke("M6 6 A6 6 0 0 1 15 4.5", c, 1.6, 0.8),
    "help": lambda c: f'<circle cx="12" cy="12" r="9" fill="none" stroke="{c}" stroke-width="2"/>'
                      + stroke("M9.3 9.5 A2.8 2.8 0 1 1 13.2 12 Q12 12.7 12 14.4", c, 2.2)
                      + f'<circle cx="12" cy="17.5" r="1.4" fill="{c}"/>',
    "change": lambda c: stroke("M4 9 H18 L14.5 5.5 M20 15 H6 L9.5 18.5", c, 2.2),
    "zoom": lambda c: f'<circle cx="10.5" cy="10.5" r="6" fill="none" stroke="{c}" stroke-width="2.2"/>'
                      + stroke("M15 15 L20.5 20.5 M10.5 7.5 V13.5 M7.5 10.5 H13.5", c, 2.2),
    "zoom_out": lambda c: f'<circle cx="10.5" cy="10.5" r="6" fill="none" stroke="{c}" stroke-width="2.2"/>'
                          + stroke("M15 15 L20.5 20.5 M7.5 10.5 H13.5", c, 2.2),
    "audio": lambda c: fill("M4 9 h4 l5 -4 v14 l-5 -4 h-4 Z", c) + stroke("M16 9 A4 4 0 0 1 16 15 M18.5 6.5 A7.5 7.5 0 0 1 18.5 17.5", c, 1.8),
    "video": lambda c: f'<rect x="2.5" y="6" width="13" height="12" rx="2" fill="none" stroke="{c}" stroke-width="2"/>'
                       + fill("M16.5 10.5 L21.5 7 V17 L16.5 13.5 Z", c),
    "refresh": lambda c: stroke("M18.5 8 A7.5 7.5 0 1 0 19.5 13.5", c, 2.6) + fill("M20.5 3 L20.8 10 L14 8.8 Z", c),
    "close": lambda c: stroke("M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5", c, 2.8),
    "check": lambda c: stroke("M5 12.5 L10 17.5 L19 7", c, 3),
    "plus": lambda c: stroke("M12 5 V19 M5 12 H19", c, 3),
    "heart": lambda c: fill("M12 20 C5 15 3 11.5 3 8.5 A4.5 4.5 0 0 1 12 6.5 A4.5 4.5 0 0 1 21 8.5 C21 11.5 19 15 12 20 Z", c),
    "heart_line": lambda c: stroke("M12 20 C5 15 3 11.5 3 8.5 A4.5 4.5 0 0 1 12 6.5 A4.5 4.5 0 0 1 21 8.5 C21 11.5 19 15 12 20 Z", c, 1.8),
    "camera": lambda c: fill("M2 6 h12 a2 2 0 0 1 2 2 v8 a2 2 0 0 1 -2 2 h-12 Z M17 10 L22 7 V17 L17 14 Z", c),
    "copyto": lambda c: f'<rect x="3" y="3" width="12" height="12" rx="2" fill="none" stroke="{c}" stroke-width="2"/>'
                        + stroke("M9 21 H19 A2 2 0 0 0 21 19 V9", c, 2) + stroke("M11 13 L18 13 M15 10 L18 13 L15 16", c, 2),
    "playto": lambda c: f'<rect x="2.5" y="4" width="19" height="13" rx="2" fill="none" stroke="{c}" stroke-width="2"/>'
                        + fill("M10 7.5 L15.5 10.5 L10 13.5 Z", c) + stroke("M8 21 H16", c, 2),
    "imageto": lambda c: f'<rect x="3" y="4" width="18" height="16" rx="2" fill="none" stroke="{c}" stroke-width="2"/>'
                         + stroke("M7.5 12 L10.5 15 L16.5 9", c, 2.4),
    "rotate": lambda c: stroke("M5 12 A7 7 0 1 1 8 17.7", c, 2.4) + fill("M1.5 10 L5 15.5 L8.5 10 Z", c),
    "bell": lambda c: fill("M12 3 a1.5 1.5 0 0 1 1.5 1.5 A6 6 0 0 1 18 10.5 V15 L20 18 H4 L6 15 V10.5 A6 6 0 0 1 10.5 4.5 A1.5 1.5 0 0 1 12 3 Z M10 19.5 h4 a2 2 0 0 1 -4 0 Z", c),
    "back": lambda c: stroke("M10 6 L4 12 L10 18 M4 12 H20", c, 2.6),
    "dot": lambda c: f'<circle cx="12" cy="12" r="3.2" fill="{c}"/>',
    "backspace": lambda c: stroke("M8.5 5 H20 A1.5 1.5 0 0 1 21.5 6.5 V17.5 A1.5 1.5 0 0 1 20 19 H8.5 L2.5 12 Z", c, 1.9)
                           + stroke("M11.5 9 L17 14.5 M17 9 L11.5 14.5", c, 2.2),
    "delete": lambda c: f'<circle cx="12" cy="12" r="9.5" fill="{RED}" stroke="{WHITE}" stroke-width="1.6"/>'
                        + stroke("M8.5 8.5 L15.5 15.5 M15.5 8.5 L8.5 15.5", WHITE, 2.4),
    "logo": lambda c: stroke("M3 15 Q7.5 5 12 12 T21 9", c, 2.6) + f'<circle cx="21" cy="9" r="1.8" fill="{TEAL}"/>',
}


def glyph(kind, x, y, size, color=WHITE):
    s = size / 24
    return f'<g transform="translate({x} {y}) scale({s:.4f})">{GLYPHS[kind](color)}</g>'


def icon(name, w, h, kind, color=WHITE, pad=0.12):
    size = min(w, h) * (1 - 2 * pad)
    PICTURES[name] = svg(w, h, glyph(kind, (w - size) / 2, (h - size) / 2, size, color))


def tile(name, w, h, kind, top=STEEL, bottom=SLATE, border=MIST, glyph_color=WHITE, radius=9, dy=0):
    """A key face: a rounded tile with a glyph (moved down by dy points from the middle)."""
    defs, body = face(w, h, top, bottom, radius, border)
    size = min(w, h) * 0.62
    PICTURES[name] = svg(w, h, body + glyph(kind, (w - size) / 2, (h - size) / 2 + dy, size, glyph_color), defs=defs)


# Capital letters as line drawings on a 10 x 14 grid (baseline at 14), so lettered pictures need no font and
# look the same on every machine.
LETTERS = {
    "A": "M0 14 L5 0 L10 14 M2.1 9 H7.9",
    "D": "M0 0 H4 Q10 0 10 7 Q10 14 4 14 H0 Z",
    "H": "M0 0 V14 M10 0 V14 M0 7 H10",
    "K": "M0 0 V14 M9.5 0 L0 8.5 M3.6 5.3 L10 14",
    "O": "M5 0 A5 7 0 1 0 5 14 A5 7 0 1 0 5 0 Z",
    "S": "M9.6 2.6 Q8.4 0 5 0 Q0.6 0 0.6 3.7 Q0.6 6.4 5 7 Q9.6 7.6 9.6 10.4 Q9.6 14 5 14 Q1.4 14 0.2 11.3",
}


def lettering(text, cx, cy, height, color=WHITE, width=2.2):
    """Draws text (capitals from LETTERS) centred on (cx, cy), its capitals height points tall."""
    s = height / 14
    advance, gap = 10, 3.2
    total = len(text) * advance + (len(text) - 1) * gap
    letters = "".join(f'<g transform="translate({i * (advance + gap):g} 0)">{stroke(LETTERS[ch], color, width / s)}</g>'
                      for i, ch in enumerate(text))
    return f'<g transform="translate({cx - total * s / 2:.2f} {cy - height / 2:.2f}) scale({s:.4f})">{letters}</g>'


def text_tile(name, w, h, text, top=STEEL, bottom=SLATE, border=MIST, radius=9):
    defs, body = face(w, h, top, bottom, radius, border)
    PICTURES[name] = svg(w, h, body + lettering(text, w / 2, h / 2, h * 0.3), defs=defs)


def device(name, accent, shape):
    """A device row's picture (150 x 45): the box seen from the front, its model told by colour and lights."""
    w, h = 150, 45
    defs = grad("g", "#3a4f6d", "#18263b") + grad("s", "#000000", "#000000")
    body = f'<ellipse cx="75" cy="41" rx="62" ry="3" fill="#000" fill-opacity="0.35"/>'
    if shape == "slim":
        body += f'<rect x="18" y="16" width="114" height="20" rx="4" fill="url(#g)" stroke="{MIST}" stroke-opacity="0.6"/>'
        body += f'<rect x="24" y="24" width="40" height="3" rx="1.5" fill="{accent}"/>'
        body += f'<circle cx="120" cy="26" r="2.4" fill="{accent}"/>'
    elif shape == "tall":
        body += f'<rect x="40" y="6" width="70" height="32" rx="5" fill="url(#g)" stroke="{MIST}" stroke-opacity="0.6"/>'
        body += f'<rect x="48" y="14" width="54" height="4" rx="2" fill="{accent}"/>'
        body += f'<circle cx="75" cy="29" r="3" fill="{accent}"/>'
    elif shape == "round":
        body += f'<rect x="22" y="12" width="106" height="25" rx="12.5" fill="url(#g)" stroke="{MIST}" stroke-opacity="0.6"/>'
        body += f'<circle cx="44" cy="24.5" r="5" fill="none" stroke="{accent}" stroke-width="2"/>'
        body += f'<rect x="60" y="23" width="52" height="3" rx="1.5" fill="{accent}"/>'
    elif shape == "unknown":
        body += f'<rect x="30" y="10" width="90" height="27" rx="5" fill="url(#g)" stroke="{MIST}" stroke-opacity="0.6" stroke-dasharray="4 3"/>'
        body += glyph("unknown", 64, 12.5, 22, MIST)
    else:  # "box"
        body += f'<rect x="28" y="11" width="94" height="26" rx="4" fill="url(#g)" stroke="{MIST}" stroke-opacity="0.6"/>'
        body += f'<rect x="36" y="20" width="26" height="8" rx="2" fill="{INK}"/>'
        body += f'<rect x="70" y="23" width="36" height="3" rx="1.5" fill="{accent}"/>'
        body += f'<circle cx="113" cy="24.5" r="2.4" fill="{accent}"/>'
    PICTURES[name] = svg(w, h, body, defs=defs)


def define():
    # Alerts and dialogs.
    panel("custom_alert_view_bkgrnd", 300, 150)
    button("custom_alert_no_button", 140, 45, GREY_FACE, GREY_DARK, MIST)
    button("custom_alert_yes_button", 140, 45, TEAL_FACE, TEAL_DARK, "#7fd9ee")
    panel("whats_connected_bkgrnd", 300, 240)
    panel("staticTextBg", 420, 120, radius=10, caps=12, top="#1a2c48", bottom="#111d31")
    panel("ChLogoViewBG", 200, 80, radius=10, caps=12)
    panel("ChUpDownViewBG", 120, 120, radius=14, caps=16)
    panel("channelentrybkgrnd", 270, 270, radius=14, caps=16)
    panel("defualtBG", 270, 270, radius=10, caps=12, top=NAVY, bottom=INK)
    # Panels are opaque: nothing drawn behind an alert, a dialog or a bar shows through its face (the
    # favourites strip, the options bar and the full remote lie over the picture at three quarters of their
    # opacity, which is theirs, not their panel's).
    panel("favorites_remote_bkgrnd", 480, 130, radius=10, caps=12, top="#16263f", bottom=INK)
    panel("blank_favorite_remote", 480, 130, radius=10, caps=12, top=NAVY, bottom=INK, border=GREY)
    # Buttons behind captions.
    for name, (top, bottom, border) in {
        "80x40_gray_button": (GREY_FACE, GREY_DARK, MIST),
        "80x40_green_button": (GREEN_FACE, GREEN_DARK, "#8fe0b0"),
        "80x40_red_button": (RED_FACE, RED_DARK, "#f0a09a"),
        "80x40_return_button": (STEEL, SLATE, MIST),
        "Button": (STEEL, SLATE, MIST),
        "Button_Select": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
        "Grey_Button_Blank": (GREY_FACE, GREY_DARK, MIST),
        "eularedbutton": (RED_FACE, RED_DARK, "#f0a09a"),
        "eulagreenbutton": (GREEN_FACE, GREEN_DARK, "#8fe0b0"),
        "splash_cancel_button": (GREY_FACE, GREY_DARK, MIST),
        "splash_cancel_button_selected": (GREY_DARK, INK, MIST),
        "ChannelEntryCancelBtn": (RED_FACE, RED_DARK, "#f0a09a"),
        "ChannelEntryGreenButton": (GREEN_FACE, GREEN_DARK, "#8fe0b0"),
        "ChannelEntryBlackButton": ("#26344a", INK, GREY),
        "dotKey": ("#26344a", INK, GREY),
        "backKey": ("#26344a", INK, GREY),
        "OSDRecordBtn": (RED_FACE, RED_DARK, "#f0a09a"),
        "OSDExitBtn": (STEEL, SLATE, MIST),
        "favorites_edit_button": (STEEL, SLATE, MIST),
        "Segment_NOT_SELECT": (STEEL, SLATE, MIST),
        "Segment_SELECT": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
        "Tri-Button_Lft": (STEEL, SLATE, MIST),
        "Tri-Button_Lft_SELECTED": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
        "Tri-Button_Ctr": (STEEL, SLATE, MIST),
        "Tri-Button_Ctr_SELECTED": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
        "Tri-Button_Rgt": (STEEL, SLATE, MIST),
        "Tri-Button_Rgt_SELECTED": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
        "leftnormal": (STEEL, SLATE, MIST),
        "leftfocused": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
        "middlenormal": (STEEL, SLATE, MIST),
        "middlefocused": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
        "rightnormal": (STEEL, SLATE, MIST),
        "rightfocused": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
        "Scroll_Box_NotSelected": (NAVY, INK, GREY_DARK),
        "Scroll_Box_Selected": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
        "Guide_Info_Box": ("#1a2b45", "#122036", GREY_DARK),
        "Guide_Info_Box_Select": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
        "Guide_Logo_Box": ("#22375a", "#17273f", GREY_DARK),
        "Guide_Logo_Box_Select": (TEAL_FACE, TEAL_DARK, "#7fd9ee"),
    }.items():
        small = name.startswith(("Tri-", "left", "middle", "right", "Segment", "Guide_", "Scroll_"))
        button(name, 80, 40, top, bottom, border, radius=6 if small else 8, caps=8 if small else 10)
    # The keypad's number display: a light screen (its number is drawn in black).
    for name in ("channelentrylabelbkgrnd", "defaultLabelBG"):
        defs = grad("g", WHITE, "#d3deea")
        PICTURES[name] = svg(80, 40, f'<rect x="0.75" y="0.75" width="78.5" height="38.5" rx="6" fill="url(#g)" stroke="{MIST}" '
                             f'stroke-width="1.5"/><rect x="3" y="3" width="74" height="2" rx="1" fill="{INK}" fill-opacity="0.12"/>',
                             caps=10, defs=defs)
    # The keypad's dot and back keys: their faces are the digit keys' (dotKey, backKey) and their signs are
    # pictures of their own, drawn at their size in the middle of the key.
    icon("dotKeyGlyph", 24, 24, "dot", WHITE, pad=0)
    icon("backKeyGlyph", 30, 24, "backspace", WHITE, pad=0)
    back_button("Button_Back", 60, 30, STEEL, SLATE, MIST)
    back_button("Button_Back_SELECT", 60, 30, TEAL_FACE, TEAL_DARK, "#7fd9ee")
    PICTURES["Tri_Button_Divider"] = svg(2, 30, f'<rect width="1" height="30" fill="{INK}"/><rect x="1" width="1" height="30" fill="{MIST}" fill-opacity="0.5"/>', stretch=True)
    button("blackbutton", 64, 30, "#2a3547", INK, GREY, radius=6, caps=8)
    # Rows of the device directory and the what's-connected list.
    # Light rows: the device list's texts are dark navy.
    backdrop("cellBg", 480, 60, WHITE, "#dde6f0", f'<rect y="59" width="480" height="1" fill="{MIST}"/>')
    backdrop("cellBGHighlighted", 480, 60, TEAL_FACE, TEAL_DARK, f'<rect y="59" width="480" height="1" fill="{INK}"/>')
    defs, body = face(240, 50, STEEL, SLATE, 10, MIST)
    PICTURES["whats_connected_button"] = svg(240, 50, body + glyph("tv", 10, 13, 24, MIST), defs=defs)
    defs, body = face(240, 50, "#3a6597", STEEL, 10, WHITE)
    PICTURES["whats_connected_button_highlight"] = svg(240, 50, body + glyph("tv", 10, 13, 24, WHITE), defs=defs)
    defs, body = face(240, 50, TEAL_FACE, TEAL_DARK, 10, "#7fd9ee")
    PICTURES["whats_connected_active_device"] = svg(240, 50, body + glyph("check", 10, 13, 24, WHITE), defs=defs)
    # Screens and bars.
    stars = "".join(f'<circle cx="{x}" cy="{y}" r="{r}" fill="{WHITE}" fill-opacity="{o}"/>'
                    for x, y, r, o in ((60, 50, 1.2, .5), (400, 80, 1, .4), (300, 30, 1.4, .35), (150, 120, 0.8, .3), (440, 200, 1.1, .3)))
    waves = (f'<path d="M0 250 Q120 200 240 240 T480 220 V320 H0 Z" fill="{TEAL}" fill-opacity="0.10"/>'
             f'<path d="M0 280 Q140 240 260 275 T480 260 V320 H0 Z" fill="{TEAL}" fill-opacity="0.14"/>'
             + glyph("logo", 200, 60, 80, WHITE))
    backdrop("branding_bkgrnd", 480, 320, "#1a3050", INK, stars + waves)
    backdrop("bufferingBGImage", 480, 320, NAVY, INK)
    backdrop("audioOnlyChannelBG", 480, 320, NAVY, INK, glyph("audio", 200, 120, 80, STEEL))
    stripes = "".join(f'<rect x="0" y="{y}" width="480" height="2" fill="{WHITE}" fill-opacity="0.025"/>' for y in range(0, 320, 6))
    backdrop("Striped_Screen_Background", 480, 320, "#1a2d4a", INK, stripes)
    # The tips' panel (270 x 148, the size the tips lay it out at): the title runs across its top, the
    # swiping hand sits in its left column (under 90 points) and the tips' texts on plain panel right of it.
    defs = grad("g", SLATE, NAVY)
    PICTURES["gesture_view_image"] = svg(
        270, 148,
        f'<rect x="1" y="1" width="268" height="146" rx="12" fill="url(#g)" stroke="{MIST}" stroke-opacity="0.8" stroke-width="1.5"/>'
        f'<rect x="12" y="3" width="246" height="1" fill="{WHITE}" fill-opacity="0.25"/>'
        f'<rect x="12" y="36" width="246" height="1" fill="{MIST}" fill-opacity="0.35"/>'
        + glyph("gesture", 14, 62, 56, MIST)
        + stroke("M44 46 V56 M40 50 L44 46 L48 50", MIST, 2) + stroke("M44 130 V140 M40 136 L44 140 L48 136", MIST, 2)
        + f'<rect x="84" y="44" width="1" height="94" fill="{MIST}" fill-opacity="0.35"/>',
        stretch=True, defs=defs)
    bar("Black_Title_Bar", 480, 44, "#22324a", "#0a111c")
    bar("EPGTextBar", 480, 30, "#1c2c44", "#0e1828")
    bar("Gradient_Bar_Program_Guide", 480, 44, STEEL, NAVY)
    bar("Gradient_Bar_Wheel", 480, 44, STEEL, NAVY)
    backdrop("Gradient_Back_Wheel", 480, 216, "#17273f", INK)
    bar("eulabuttonbar", 480, 50, "#22324a", "#0a111c")
    bar("DVRBarVolumeBG", 480, 60, "#1d2d45", "#0a111c")
    bar("DVRTabBG", 480, 60, "#1d2d45", "#0a111c")
    bar("segmentBG", 480, 44, "#22324a", "#0a111c")
    # The carousels lie on the panel of their strip or remote, which is their backdrop: a band of their own
    # stopped short of the panel round it.
    PICTURES["single-line_carousel_bkgrnd"] = svg(480, 70, '<rect width="480" height="70" fill="none"/>', stretch=True)
    PICTURES["double-line_carousel_bkgrnd"] = svg(480, 130, '<rect width="480" height="130" fill="none"/>', stretch=True)
    PICTURES["DVRTabGrip"] = svg(40, 12, f'<rect x="4" y="2" width="32" height="8" rx="4" fill="{STEEL}" stroke="{MIST}" stroke-width="1"/>'
                                 + stroke("M14 6 H26", MIST, 1.5))
    PICTURES["end_marker_single-line"] = svg(10, 60, f'<rect x="4" y="8" width="2" height="44" rx="1" fill="{MIST}" fill-opacity="0.6"/>', stretch=True)
    PICTURES["end_marker_double-line"] = svg(10, 120, f'<rect x="4" y="10" width="2" height="100" rx="1" fill="{MIST}" fill-opacity="0.6"/>', stretch=True)
    PICTURES["black"] = svg(4, 4, f'<rect width="4" height="4" fill="#000"/>', stretch=True)
    PICTURES["white"] = svg(4, 4, f'<rect width="4" height="4" fill="#fff"/>', stretch=True)
    PICTURES["Plus"] = svg(75, 75, f'<rect x="2" y="2" width="71" height="71" rx="6" fill="{TEAL}" fill-opacity="0.35" stroke="{WHITE}" stroke-width="3"/>'
                           + glyph("plus", 20, 20, 35), stretch=True)
    # Home screen.
    for name, kind in (("connect_button", "connect"), ("guide_button", "guide"), ("directory_button", "directory"),
                       ("my_media_button", "media"), ("settings_button", "gear")):
        tile(name, 50, 40, kind, radius=9)
    # Streaming bar, options and the remote's keys.
    for name, kind in (("controlBarFavorites", "star"), ("controlBarRemote", "remote"), ("controlBarOptions", "options"),
                       ("controlBarDisconnect", "disconnect")):
        tile(name, 36, 36, kind, radius=8)
    text_tile("video_quality_auto_button", 36, 36, "A")
    text_tile("video_quality_high_button", 36, 36, "HD", top=TEAL_FACE, bottom=TEAL_DARK, border="#7fd9ee")
    text_tile("video_quality_standard_button", 36, 36, "SD")
    for name, kind in (("standard_button", "standard"), ("autodetect_button", "auto"), ("gesture_button", "gesture"),
                       ("letterbox_button", "letterbox"), ("help_button", "help"), ("change_device_button", "change"),
                       ("zoom_button", "zoom"), ("zoom_out_button", "zoom_out")):
        tile(name, 40, 40, kind, radius=8)
    tile("audio_only_mode_button", 40, 40, "audio", radius=8)
    tile("normal_video_mode", 40, 40, "video", radius=8)
    for key, kind in (("GUIDE", "guide"), ("DVR", "dvr"), ("MENU", "menu"), ("LASTCH", "lastch"), ("KEYPAD", "keypad"),
                      ("CHUP", "chup"), ("CHDOWN", "chdown"), ("REWIND", "rewind"), ("INSTREPLAY", "replay"),
                      ("SKIPBACK", "skipback"), ("PLAY", "play"), ("PAUSE", "pause"), ("QUICKSKIP", "quickskip"),
                      ("SKIPFWD", "skipfwd"), ("FFWD", "ffwd"), ("UNKNOWN", "unknown")):
        tile("RMT" + key, 36, 36, kind, radius=8)
    # The D-pad: four arrow keys round a centre key; held keys light up. The up and down keys also serve as
    # the page keys, whose "Page" caption lies in the half away from the arrow: the up arrow sits in the upper
    # half of its key, the down arrow in the lower half.
    for name, w, h, kind, lit in (("OSDUp", 60, 45, "up", False), ("OSDDown", 60, 45, "down", False),
                                  ("OSDLeft", 45, 60, "left", False), ("OSDRight", 45, 60, "right", False),
                                  ("OSDHoldUp", 60, 45, "up", True), ("OSDHoldDown", 60, 45, "down", True),
                                  ("OSDHoldLeft", 45, 60, "left", True), ("OSDHoldRight", 45, 60, "right", True),
                                  ("OSDHoldPageUp", 60, 45, "up", True), ("OSDHoldPageDown", 60, 45, "down", True)):
        dy = -8 if kind == "up" else 8 if kind == "down" else 0
        if lit:
            tile(name, w, h, kind, top=TEAL_FACE, bottom=TEAL_DARK, border="#7fd9ee", radius=12, dy=dy)
        else:
            tile(name, w, h, kind, radius=12, dy=dy)
    defs = grad("g", STEEL, SLATE)
    PICTURES["OSDCentre"] = svg(80, 80, f'<circle cx="40" cy="40" r="38" fill="url(#g)" stroke="{MIST}" stroke-width="1.5"/>'
                                f'<circle cx="40" cy="40" r="30" fill="none" stroke="{WHITE}" stroke-opacity="0.15" stroke-width="1"/>'
                                + lettering("OK", 40, 40, 12),
                                defs=defs)
    icon("closebutton", 24, 24, "close", MIST, pad=0.1)
    icon("gestureViewCloseBtn", 30, 30, "close", WHITE)
    icon("favorites_back_button", 40, 30, "back", WHITE, pad=0.1)
    icon("leftindicator", 12, 24, "chevron_left", MIST, pad=0)
    icon("rightindicator", 12, 24, "chevron_right", MIST, pad=0)
    PICTURES["edit_favorite_blank"] = svg(60, 60, f'<rect x="2" y="2" width="56" height="56" rx="8" fill="none" stroke="{MIST}" stroke-width="2" stroke-dasharray="6 4"/>'
                                          + glyph("plus", 18, 18, 24, MIST))
    PICTURES["channelLogoBlank"] = svg(80, 60, f'<rect x="1" y="1" width="78" height="58" rx="8" fill="{NAVY}" stroke="{GREY}"/>'
                                       + glyph("tv", 22, 12, 36, MIST))
    defs = grad("g", TEAL_FACE, TEAL_DARK)
    PICTURES["Channel_Up"] = svg(60, 60, f'<circle cx="30" cy="30" r="28" fill="url(#g)" stroke="{WHITE}" stroke-opacity="0.7"/>' + glyph("chup", 12, 10, 36), defs=defs)
    PICTURES["Channel_Down"] = svg(60, 60, f'<circle cx="30" cy="30" r="28" fill="url(#g)" stroke="{WHITE}" stroke-opacity="0.7"/>' + glyph("chdown", 12, 14, 36), defs=defs)
    PICTURES["green_light"] = svg(12, 12, f'<circle cx="6" cy="6" r="5" fill="{GREEN}" stroke="#bdf5d3" stroke-width="1"/>')
    PICTURES["ruvuvivizud_logo"] = svg(72, 24, glyph("logo", 2, 0, 24, WHITE) + f'<rect x="30" y="10" width="38" height="4" rx="2" fill="{TEAL}" fill-opacity="0.8"/>')
    # Spinner: twelve bars fading round the circle.
    bars = "".join(f'<rect x="17" y="2" width="2.6" height="9" rx="1.3" fill="{WHITE}" fill-opacity="{0.15 + 0.85 * i / 11:.2f}" '
                   f'transform="rotate({i * 30} 18.3 18)"/>' for i in range(12))
    PICTURES["spinner"] = svg(36, 36, bars)
    # Guide.
    icon("Arrow_Left", 16, 30, "left", MIST, pad=0.05)
    icon("Arrow_Right", 16, 30, "right", MIST, pad=0.05)
    icon("Arrow_Left_Select", 16, 30, "left", TEAL, pad=0.05)
    icon("Arrow_Right_Select", 16, 30, "right", TEAL, pad=0.05)
    icon("Heart_Selected", 24, 24, "heart", RED, pad=0.05)
    icon("Heart_NotSelected", 24, 24, "heart_line", MIST, pad=0.05)
    tile("Plus_Normal", 30, 30, "plus", radius=7)
    tile("Plus_Selected", 30, 30, "plus", top=TEAL_FACE, bottom=TEAL_DARK, border="#7fd9ee", radius=7)
    tile("Refresh_Button", 30, 30, "refresh", radius=7)
    tile("Refresh_Button_Select", 30, 30, "refresh", top=TEAL_FACE, bottom=TEAL_DARK, border="#7fd9ee", radius=7)
    icon("remindernotif", 16, 16, "bell", AMBER, pad=0.02)
    # Help pages.
    icon("HelpBackwardNormal", 30, 30, "chevron_left", WHITE)
    icon("HelpBackwardDisabled", 30, 30, "chevron_left", GREY_DARK)
    icon("HelpForwardNormal", 30, 30, "chevron_right", WHITE)
    icon("HelpForwardDisabled", 30, 30, "chevron_right", GREY_DARK)
    # Media screens and thumbnails.
    for name, kind in (("Icon_CopyTo", "copyto"), ("Icon_PlayTo", "playto"), ("Icon_Play", "play"), ("Icon_Pause", "pause"),
                       ("Icon_SkipBack", "skipback"), ("Icon_SkipFwd", "skipfwd"), ("Icon_Rotate", "rotate"),
                       ("Icon_Copy-To", "copyto"), ("Icon_Play-To", "playto"), ("Icon_Image-To", "imageto")):
        icon(name, 30, 30, kind, WHITE)
    for name, kind in (("Icon_Copy-To_grey", "copyto"), ("Icon_Play-To_grey", "playto"), ("Icon_Image-To_grey", "imageto")):
        icon(name, 30, 30, kind, GREY)
    defs = grad("g", "#000000", "#000000")
    PICTURES["Large_Play"] = svg(80, 80, f'<circle cx="40" cy="40" r="37" fill="{INK}" fill-opacity="0.55" stroke="{WHITE}" stroke-width="3"/>' + glyph("play", 18, 16, 48))
    PICTURES["Large_Play_Pressed"] = svg(80, 80, f'<circle cx="40" cy="40" r="37" fill="{TEAL}" fill-opacity="0.8" stroke="{WHITE}" stroke-width="3"/>' + glyph("play", 18, 16, 48))
    PICTURES["Green_Check"] = svg(20, 20, f'<circle cx="10" cy="10" r="9" fill="{GREEN}" stroke="{WHITE}" stroke-width="1.5"/>' + glyph("check", 4, 4, 12))
    icon("Camera_Icon", 20, 12, "camera", WHITE, pad=0)
    PICTURES["delete"] = svg(24, 24, GLYPHS["delete"](WHITE))
    PICTURES["Grey_Arrow"] = svg(10, 14, stroke("M2 2 L8 7 L2 12", GREY, 2))
    for name, color in (("AUTO_Light_ON", GREEN), ("AUTO_Light_OFF", GREY_DARK), ("AUTO_Light_IDLE", AMBER)):
        PICTURES[name] = svg(24, 24, f'<circle cx="12" cy="12" r="9" fill="{color}" stroke="{WHITE}" stroke-opacity="0.6" stroke-width="1.5"/>'
                             f'<circle cx="9" cy="9" r="3" fill="{WHITE}" fill-opacity="0.3"/>')
    # Device rows: one picture per model.
    for name, accent, shape in (("tavrabox_unknown", MIST, "unknown"), ("tavrabox_alder", TEAL, "box"),
                                ("tavrabox_birch", GREEN, "box"), ("tavrabox_birchhd", GREEN, "slim"),
                                ("tavrabox_cedar", AMBER, "box"), ("tavrabox_dogwood", RED, "box"),
                                ("tavrabox_linden", TEAL, "slim"), ("tavrabox_partner", MIST, "tall"),
                                ("tavrabox_sumac600", RED, "slim"), ("tavrabox_juniper", GREEN, "round"),
                                ("tavrabox_maple", AMBER, "round"), ("tavrabox_olive", "#9bd35a", "tall"),
                                ("tavrabox_hazel", TEAL, "round")):
        device(name, accent, shape)
    # The application's icon.
    defs = grad("g", "#2a5a8c", INK)
    PICTURES["Icon"] = svg(64, 64, f'<rect x="2" y="2" width="60" height="60" rx="14" fill="url(#g)" stroke="{TEAL}" stroke-width="2"/>'
                           + glyph("logo", 8, 8, 48, WHITE), defs=defs)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    define()
    for name, text in sorted(PICTURES.items()):
        path = os.path.join(out, name + ".svg")
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)
    print(f"{len(PICTURES)} drawings in {out}")


if __name__ == "__main__":
    main()
