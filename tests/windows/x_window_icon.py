"""Whether the icon that Wine published for a window's X counterpart (_NET_WM_ICON) is one of an
icon file's pictures: Wine keeps a window's icon inside its own process, and its X11 driver
publishes it to the X server, scaled by whole pixels to the size it chose.
Usage: x_window_icon.py TITLE ICON_FILE; exit status 0 when a published picture is one of the
file's, 1 when none is, 2 when no window of that title has an icon."""
import subprocess
import sys

from PIL import Image


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=False).stdout


def published(window):
    """The pictures of _NET_WM_ICON by size, each a list of (r, g, b, a)."""
    text = run("xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
    if "=" not in text:
        return {}
    values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
    pictures, i = {}, 0
    while i + 2 <= len(values):
        width, height = values[i], values[i + 1]
        argb = values[i + 2:i + 2 + width * height]
        pictures[(width, height)] = [((p >> 16) & 255, (p >> 8) & 255, p & 255, (p >> 24) & 255)
                                     for p in argb]
        i += 2 + width * height
    return pictures


def same(shown, expected):
    # Where a pixel is fully transparent its colour does not matter.
    return all(abs(s[3] - e[3]) <= 2 and (e[3] == 0 or max(abs(a - b) for a, b in zip(s, e)) <= 2)
               for s, e in zip(shown, expected))


def main():
    title, icon_file = sys.argv[1], sys.argv[2]
    icon = Image.open(icon_file)
    windows = run("xdotool", "search", "--name", title).split()
    pictures = {size: p for window in windows for size, p in published(window).items()}
    if not pictures:
        print(f"no window titled {title!r} with an icon among {windows}")
        return 2
    for size, shown in pictures.items():
        for source in icon.ico.sizes():
            if size[0] % source[0] or size[1] % source[1]:
                continue
            expected = icon.ico.getimage(source).convert("RGBA").resize(size, Image.NEAREST)
            if same(shown, list(expected.getdata())):
                return 0
    print(f"the published pictures {sorted(pictures)} are none of {icon_file}'s")
    return 1


if __name__ == "__main__":
    sys.exit(main())
