#!/usr/bin/python3
"""Reads screenshots of the main window showing the stand-in provider's
application page (its background is #2e7d32, its toolbar #d81b60).

Usage:
  screen.py title-bar PNG   checks that a 28-pixel bar of one colour, other
                            than the page's and the toolbar's, runs above the
                            page with its buttons drawn at its right end,
                            and that no pixel has the toolbar's colour;
                            prints what it found, fails with the reason
  screen.py buttons PNG     prints "Y REFRESH MINIMIZE MAXIMIZE CLOSE": the
                            row through the middle of the bar and the column
                            through the middle of each button, in the
                            screenshot's (the window's) coordinates
"""
import subprocess
import sys

PAGE, TOOLBAR, BAR, BUTTON = (0x2e, 0x7d, 0x32), (0xd8, 0x1b, 0x60), 28, 46


class Image:
    def __init__(self, path):
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                              stdout=subprocess.PIPE).stdout
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])


def near(a, b, tolerance=10):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def page_box(image):
    """The page's top row and its right edge, found at the middle column."""
    middle = image.width // 2
    top = next((y for y in range(min(image.height, 200)) if near(image.at(middle, y), PAGE)), None)
    if top is None or top < BAR:
        sys.exit("no page below a %d-pixel bar at x=%d (page starts at %s)" % (BAR, middle, top))
    right = max(x for x in range(image.width) if near(image.at(x, top + 5), PAGE))
    return top, right


def title_bar(image):
    page_top, right = page_box(image)
    middle = image.width // 2
    top = page_top - BAR
    colour = image.at(middle, top + BAR // 2)
    if near(colour, PAGE) or near(colour, TOOLBAR, 40):
        sys.exit("the bar has the colour of the page or the toolbar: %s" % (colour,))
    # One colour along the middle column, apart from its bottom line.
    odd = [y for y in range(top, page_top - 1) if not near(image.at(middle, y), colour)]
    if odd:
        sys.exit("the bar is not one colour at x=%d, rows %s" % (middle, odd[:5]))
    buttons = sum(1 for y in range(top, page_top - 1) for x in range(right - 4 * BUTTON, right)
                  if not near(image.at(x, y), colour, 40))
    if buttons < 20:
        sys.exit("no buttons drawn at the right end of the bar (%d pixels)" % buttons)
    pixels = image.pixels
    pink = sum(1 for i in range(0, len(pixels) - 2, 3) if near(tuple(pixels[i:i + 3]), TOOLBAR, 20))
    if pink:
        sys.exit("the provider toolbar shows: %d pixels of its colour" % pink)
    print("title bar rows %d-%d, colour #%02x%02x%02x, %d button pixels" % ((top, page_top - 1) + colour + (buttons,)))


def buttons(image):
    page_top, right = page_box(image)
    y = page_top - BAR // 2
    # Close is the last; each button is 46 pixels wide.
    close = right - BUTTON // 2
    print(y, close - 3 * BUTTON, close - 2 * BUTTON, close - BUTTON, close)


def main(argv):
    if len(argv) == 3 and argv[1] == "title-bar":
        title_bar(Image(argv[2]))
    elif len(argv) == 3 and argv[1] == "buttons":
        buttons(Image(argv[2]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
