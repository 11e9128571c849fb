#!/usr/bin/env python3
"""Draws the program's icons as small SVG files (run once; the SVGs are committed).

Each icon is built from a few simple shapes on a 24 x 24 grid (the logo on 128 x 128).
"""

BLUE, GREEN, RED, GREY, GOLD, ORANGE = "#1e5abe", "#3c9650", "#aa2828", "#5a5a5a", "#b89208", "#e08a00"

def svg(body, size=24):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 24 24">{body}</svg>\n')

def envelope(c=BLUE):
    return (f'<rect x="2.5" y="5.5" width="19" height="13" rx="1.5" fill="#fff" stroke="{c}" stroke-width="1.5"/>'
            f'<path d="M3 6.5 L12 13 L21 6.5" fill="none" stroke="{c}" stroke-width="1.5"/>')

def folder(open_=False):
    back = '<path d="M2 6 h7 l2 2 h11 v11 h-20 z" fill="#e8b84a" stroke="#a07a20" stroke-width="1"/>'
    front = ('<path d="M4 10 h19 l-2 9 h-19 z" fill="#f4cf6a" stroke="#a07a20" stroke-width="1"/>' if open_
             else '<rect x="2" y="9" width="20" height="10" fill="#f4cf6a" stroke="#a07a20" stroke-width="1"/>')
    return back + front

def badge(shape, c):
    return f'<g fill="{c}" stroke="{c}">{shape}</g>'

ARROW_RIGHT = '<path d="M13 15 h5 v-2.5 l4 4 l-4 4 v-2.5 h-5 z" stroke-width="0.5"/>'
PLUS = '<path d="M17 13 h2 v3 h3 v2 h-3 v3 h-2 v-3 h-3 v-2 h3 z" stroke-width="0.3"/>'
CROSS = '<path d="M15 14 l6 6 M21 14 l-6 6" fill="none" stroke-width="2"/>'
CLIP = '<path d="M18 12 v7 a2 2 0 0 1 -4 0 v-6 a1 1 0 0 1 2 0 v5" fill="none" stroke-width="1.3"/>'
PEN = '<path d="M14 21 l1 -3 l6 -6 l2 2 l-6 6 z" stroke-width="0.5"/>'

def person(c=BLUE):
    return (f'<circle cx="9" cy="8" r="4" fill="{c}"/>'
            f'<path d="M1.5 21 a7.5 7 0 0 1 15 0 z" fill="{c}"/>')

def calendar(extra=""):
    return ('<rect x="3" y="4" width="18" height="17" rx="1.5" fill="#fff" stroke="#5a5a5a" stroke-width="1.5"/>'
            '<rect x="3" y="4" width="18" height="5" fill="#c0392b"/>'
            '<g fill="#5a5a5a"><rect x="6" y="11" width="3" height="3"/><rect x="11" y="11" width="3" height="3"/>'
            '<rect x="16" y="11" width="3" height="3"/><rect x="6" y="16" width="3" height="3"/></g>' + extra)

def lens(x=10, y=10):
    return (f'<circle cx="{x}" cy="{y}" r="6" fill="#dbe8f8" stroke="{GREY}" stroke-width="2"/>'
            f'<path d="M{x+4} {y+4} l6 6" stroke="{GREY}" stroke-width="3"/>')

ICONS = {
    "ICO_FOLDER_CLOSED": folder(False),
    "ICO_FOLDER": folder(True),
    "ICO_MAIL": envelope(),
    "ICO_MAIL_NEW": envelope() + '<circle cx="19" cy="6" r="4" fill="#e08a00"/>',
    "ICO_MAIL_WRITE": envelope() + badge(PEN, ORANGE),
    "ICO_MAIL_OUT": envelope() + badge(ARROW_RIGHT, GREEN),
    "ICO_MAIL_FORWARD": envelope() + badge(ARROW_RIGHT, BLUE),
    "ICO_MAIL_ATTACHMENT": envelope() + badge(CLIP, GREY),
    "ICO_MAIL_DELETE": envelope() + badge(CROSS, RED),
    "ICO_MAIL_EXCHANGE": envelope() + '<path d="M14 16 h8 M18 13 l4 3 l-4 3" fill="none" stroke="#3c9650" stroke-width="1.5"/>',
    "ICO_MAIL_SERVER": '<rect x="4" y="3" width="16" height="18" rx="1" fill="#dfe3ea" stroke="#5a5a5a"/>'
                       '<path d="M6 8 h12 M6 12 h12 M6 16 h12" stroke="#5a5a5a"/>' + '<circle cx="17" cy="18.5" r="1" fill="#3c9650"/>',
    "ICO_FOLDER_INTO": folder(False) + badge('<path d="M12 2 v7 M9 6 l3 3 l3 -3" fill="none" stroke-width="2"/>', GREEN),
    "ICO_FOLDER_REFRESH": folder(False) + '<path d="M16 12 a4 4 0 1 1 -1.2 -2.8 M15 7 v3 h3" fill="none" stroke="#1e5abe" stroke-width="1.6"/>',
    "ICO_NAV_DOWN_RED": '<path d="M12 21 L3 10 h6 v-7 h6 v7 h6 z" fill="#c0392b"/>',
    "ICO_NAV_UP_GREEN": '<path d="M12 3 L21 14 h-6 v7 h-6 v-7 h-6 z" fill="#3c9650"/>',
    "ICO_PRINTER": '<rect x="6" y="2" width="12" height="7" fill="#fff" stroke="#5a5a5a"/>'
                   '<rect x="2" y="8" width="20" height="9" rx="1.5" fill="#8a8f98"/>'
                   '<rect x="6" y="13" width="12" height="8" fill="#fff" stroke="#5a5a5a"/>',
    "ICO_DISK_BLUE": '<rect x="3" y="3" width="18" height="18" fill="#3c64aa" stroke="#284682"/>'
                     '<rect x="7" y="3" width="10" height="7" fill="#fff" stroke="#284682"/>'
                     '<rect x="6" y="13" width="12" height="8" fill="#3c64aa" stroke="#284682"/>',
    "ICO_TEXT_RICH_COLORED": '<text x="2" y="18" font-family="serif" font-size="16" font-weight="bold" fill="#c0392b">A</text>'
                             '<text x="12" y="20" font-family="serif" font-size="12" font-style="italic" fill="#1e5abe">a</text>',
    "ICO_DOCUMENT_ATTACHMENT": '<path d="M5 2 h10 l4 4 v16 h-14 z" fill="#fff" stroke="#5a5a5a"/>' + badge(CLIP, GREY),
    "ICO_CALENDAR_DOWN": calendar('<path d="M17 15 v6 M14 18 l3 3 l3 -3" fill="none" stroke="#1e5abe" stroke-width="2"/>'),
    "ICO_CALENDAR_PREFERENCES": calendar('<circle cx="18" cy="18" r="4" fill="#8a8f98" stroke="#5a5a5a"/><circle cx="18" cy="18" r="1.5" fill="#fff"/>'),
    "ICO_DATE_TIME": '<circle cx="12" cy="12" r="9" fill="#fff" stroke="#5a5a5a" stroke-width="1.5"/>'
                     '<path d="M12 6 v6 l4 3" fill="none" stroke="#1e5abe" stroke-width="2"/>',
    "ICO_EXPORT1": '<path d="M4 3 h10 v18 h-10 z" fill="#fff" stroke="#5a5a5a"/>' + badge(ARROW_RIGHT, GREEN),
    "ICO_IMPORT1": '<path d="M10 3 h10 v18 h-10 z" fill="#fff" stroke="#5a5a5a"/>'
                   '<path d="M2 15 h5 v-2.5 l4 4 l-4 4 v-2.5 h-5 z" fill="#1e5abe"/>',
    "ICO_FIND": lens(),
    "ICO_FIND_PREVIOUS": lens(12, 12) + '<path d="M2 4 l4 -3 v6 z" fill="#1e5abe"/>',
    "ICO_USER1_ADD": person() + badge(PLUS, GREEN),
    "ICO_USER1_DELETE": person() + badge(CROSS, RED),
    "ICO_USER1_EDIT": person() + badge(PEN, ORANGE),
    "ICO_USER1_REFRESH": person() + '<path d="M21 16 a3.5 3.5 0 1 1 -1 -2.5 M20 11 v3 h3" fill="none" stroke="#3c9650" stroke-width="1.5"/>',
}

LOGO = ('<rect x="1" y="1" width="22" height="22" rx="5" fill="#b89208"/>'
        '<path d="M5 8 h14 v9 h-14 z" fill="#fff"/><path d="M5 8 l7 5 l7 -5" fill="none" stroke="#b89208" stroke-width="1.3"/>')

NEWMAIL_DOT = '<circle cx="18.6" cy="18.6" r="5.4" fill="#fff"/><circle cx="18.6" cy="18.6" r="4.7" fill="#ff0039"/>'

if __name__ == "__main__":
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    for name, body in ICONS.items():
        with open(os.path.join(here, name + ".svg"), "w") as f:
            f.write(svg(body))
    with open(os.path.join(here, "ICO_APP_LOGO.svg"), "w") as f:
        f.write(svg(LOGO, 128))
    # The program's own icon (window, tray) and its new-mail form with the red dot.
    with open(os.path.join(here, "MAINICON.svg"), "w") as f:
        f.write(svg(LOGO, 32))
    with open(os.path.join(here, "ZZ_APP_LOGO_NEWMAIL.svg"), "w") as f:
        f.write(svg(LOGO + NEWMAIL_DOT, 32))
