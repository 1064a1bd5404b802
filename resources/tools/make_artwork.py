#!/usr/bin/env python3
"""Draws Pixorra's artwork: the toolbar pictures, the PNG renders of the
program icon (from icons/pixorra.svg), the splash picture and the message-box
icons, each also at the larger sizes high-DPI screens show it at.

Run it from anywhere; it writes into the resources folder beside it:

    python3 resources/tools/make_artwork.py

Only the standard library is used for drawing. The splash needs ImageMagick
(convert-im6.q16) and the DejaVu fonts, for its lettering and the JPEG file.

Shapes are signed distance functions in design units (32 for the toolbar,
256 for the icon); a pixel's coverage is its centre's distance to the edge,
which anti-aliases every shape the same way at every size.

A picture drawn for a larger scale sits beside its design-size file as
name-WxH.ext. The scales are those of whole twips per pixel: 10 (144 DPI)
and 8 (192 DPI, and a Wayland output at scale 2), 15/10 and 15/8 of the
design size. The message-box icons are drawn only at those sizes: at the
design size the program shows the toolkit's own.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.dirname(HERE)

# --------------------------------------------------------------- shapes ----


class Shape:
    def sdf(self, x, y):
        raise NotImplementedError

    def bbox(self):
        raise NotImplementedError


class Circle(Shape):
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def sdf(self, x, y):
        return math.hypot(x - self.cx, y - self.cy) - self.r

    def bbox(self):
        return (self.cx - self.r, self.cy - self.r, self.cx + self.r, self.cy + self.r)


class RoundRect(Shape):
    def __init__(self, x, y, w, h, r=0.0):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.r = min(r, w / 2, h / 2)

    def sdf(self, x, y):
        hx, hy = self.w / 2, self.h / 2
        qx = abs(x - (self.x + hx)) - (hx - self.r)
        qy = abs(y - (self.y + hy)) - (hy - self.r)
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - self.r

    def bbox(self):
        return (self.x, self.y, self.x + self.w, self.y + self.h)


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


class Polygon(Shape):
    def __init__(self, points):
        self.points = [tuple(p) for p in points]

    def _edges(self):
        pts = self.points
        return zip(pts, pts[1:] + pts[:1])

    def sdf(self, x, y):
        distance = min(_segment_distance(x, y, ax, ay, bx, by)
                       for (ax, ay), (bx, by) in self._edges())
        inside = False
        for (ax, ay), (bx, by) in self._edges():
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -distance if inside else distance

    def bbox(self):
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        return (min(xs), min(ys), max(xs), max(ys))


class Union(Shape):
    def __init__(self, *shapes):
        self.shapes = shapes

    def sdf(self, x, y):
        return min(shape.sdf(x, y) for shape in self.shapes)

    def bbox(self):
        boxes = [shape.bbox() for shape in self.shapes]
        return (min(b[0] for b in boxes), min(b[1] for b in boxes),
                max(b[2] for b in boxes), max(b[3] for b in boxes))


class Shifted(Shape):
    def __init__(self, shape, dx, dy):
        self.shape, self.dx, self.dy = shape, dx, dy

    def sdf(self, x, y):
        return self.shape.sdf(x - self.dx, y - self.dy)

    def bbox(self):
        x0, y0, x1, y1 = self.shape.bbox()
        return (x0 + self.dx, y0 + self.dy, x1 + self.dx, y1 + self.dy)


class Stroke(Shape):
    """The outline of another shape, or a polyline with round caps and joins."""

    def __init__(self, shape_or_points, width, closed=False):
        self.width = width
        if isinstance(shape_or_points, Shape):
            self.shape, self.points = shape_or_points, None
        else:
            pts = [tuple(p) for p in shape_or_points]
            self.shape, self.points = None, pts + pts[:1] if closed else pts

    def sdf(self, x, y):
        if self.shape is not None:
            return abs(self.shape.sdf(x, y)) - self.width / 2
        pts = self.points
        if len(pts) == 1:
            return math.hypot(x - pts[0][0], y - pts[0][1]) - self.width / 2
        return min(_segment_distance(x, y, ax, ay, bx, by)
                   for (ax, ay), (bx, by) in zip(pts, pts[1:])) - self.width / 2

    def bbox(self):
        if self.shape is not None:
            x0, y0, x1, y1 = self.shape.bbox()
        else:
            xs = [p[0] for p in self.points]
            ys = [p[1] for p in self.points]
            x0, y0, x1, y1 = min(xs), min(ys), max(xs), max(ys)
        h = self.width / 2
        return (x0 - h, y0 - h, x1 + h, y1 + h)


def arc(cx, cy, r, start_deg, end_deg, steps=24):
    """Points along a circular arc; angles clockwise from east (y grows down)."""
    return [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)))
            for a in (start_deg + (end_deg - start_deg) * i / steps for i in range(steps + 1))]


# ---------------------------------------------------------------- paint ----


def hex_colour(text, alpha=1.0):
    text = text.lstrip('#')
    return (int(text[0:2], 16) / 255, int(text[2:4], 16) / 255, int(text[4:6], 16) / 255, alpha)


class Gradient:
    """A linear gradient across a box: (x1, y1) and (x2, y2) are fractions of it."""

    def __init__(self, stops, x1=0.0, y1=0.0, x2=0.0, y2=1.0, box=None):
        self.stops = sorted(stops)
        self.x1, self.y1, self.x2, self.y2 = x1, y1, x2, y2
        self.box = box

    def at(self, x, y, box):
        bx0, by0, bx1, by1 = self.box or box
        w, h = max(bx1 - bx0, 1e-9), max(by1 - by0, 1e-9)
        fx, fy = (x - bx0) / w, (y - by0) / h
        dx, dy = self.x2 - self.x1, self.y2 - self.y1
        t = ((fx - self.x1) * dx + (fy - self.y1) * dy) / max(dx * dx + dy * dy, 1e-9)
        t = max(0.0, min(1.0, t))
        for (o0, c0), (o1, c1) in zip(self.stops, self.stops[1:]):
            if t <= o1:
                u = 0.0 if o1 == o0 else (t - o0) / (o1 - o0)
                return tuple(a + (b - a) * u for a, b in zip(c0, c1))
        return self.stops[-1][1]


# --------------------------------------------------------------- canvas ----


class Canvas:
    def __init__(self, width, height, design_size=None, background=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.scale = width / design_size if design_size else 1.0
        self.pixels = [list(background) for _ in range(width * height)]

    def fill(self, shape, paint, opacity=1.0, offset=(0.0, 0.0), scale=None):
        """Paints a shape; offset and scale place design units onto pixels."""
        s = scale or self.scale
        ox, oy = offset
        box = shape.bbox()
        x0 = max(0, int(math.floor(box[0] * s + ox)) - 1)
        y0 = max(0, int(math.floor(box[1] * s + oy)) - 1)
        x1 = min(self.width, int(math.ceil(box[2] * s + ox)) + 1)
        y1 = min(self.height, int(math.ceil(box[3] * s + oy)) + 1)
        for py in range(y0, y1):
            dy = (py + 0.5 - oy) / s
            for px in range(x0, x1):
                dx = (px + 0.5 - ox) / s
                coverage = max(0.0, min(1.0, 0.5 - shape.sdf(dx, dy) * s))
                if coverage <= 0.0:
                    continue
                colour = paint.at(dx, dy, box) if isinstance(paint, Gradient) else paint
                self._blend(py * self.width + px, colour, coverage * opacity)

    def _blend(self, index, colour, coverage):
        r, g, b, a = colour
        sa = a * coverage
        dst = self.pixels[index]
        da = dst[3]
        out_a = sa + da * (1 - sa)
        if out_a <= 0:
            return
        for i, c in enumerate((r, g, b)):
            dst[i] = (c * sa + dst[i] * da * (1 - sa)) / out_a
        dst[3] = out_a

    def write_png(self, path):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)
            for p in self.pixels[y * self.width:(y + 1) * self.width]:
                rows.extend(int(round(max(0.0, min(1.0, c)) * 255)) for c in p)

        def chunk(kind, data):
            body = kind + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

        header = struct.pack('>IIBBBBB', self.width, self.height, 8, 6, 0, 0, 0)
        data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header)
                + chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b''))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as out:
            out.write(data)


# ------------------------------------------------------- the SVG subset ----
# Enough SVG for the hand-written icon: rect, circle, polyline and polygon,
# solid or linear-gradient fills, strokes, fill-opacity.


def _number_list(text):
    return [float(v) for v in text.replace(',', ' ').split()]


def load_svg(path):
    ns = {'svg': 'http://www.w3.org/2000/svg'}
    root = ET.parse(path).getroot()
    size = float(root.get('viewBox').split()[2])
    gradients = {}
    for g in root.iter('{http://www.w3.org/2000/svg}linearGradient'):
        stops = [(float(s.get('offset')), hex_colour(s.get('stop-color'),
                                                     float(s.get('stop-opacity', '1'))))
                 for s in g.findall('svg:stop', ns)]
        gradients[g.get('id')] = Gradient(stops, *(float(g.get(k, d)) for k, d in
                                                   (('x1', '0'), ('y1', '0'), ('x2', '1'), ('y2', '0'))))

    def paint(value, opacity):
        if value is None or value == 'none':
            return None
        if value.startswith('url(#'):
            return gradients[value[5:-1]]
        return hex_colour(value, opacity)

    layers = []
    for element in root:
        tag = element.tag.split('}')[-1]
        get = element.get
        if tag == 'rect':
            shape = RoundRect(float(get('x', '0')), float(get('y', '0')), float(get('width')),
                              float(get('height')), float(get('rx', '0')))
        elif tag == 'circle':
            shape = Circle(float(get('cx')), float(get('cy')), float(get('r')))
        elif tag in ('polyline', 'polygon'):
            pts = _number_list(get('points'))
            shape = list(zip(pts[0::2], pts[1::2]))
        else:
            continue
        fill = paint(get('fill', '#000000'), float(get('fill-opacity', '1')))
        stroke = paint(get('stroke'), float(get('stroke-opacity', '1')))
        width = float(get('stroke-width', '1'))
        if isinstance(shape, list):
            if fill is not None and tag == 'polygon':
                layers.append((Polygon(shape), fill))
            if stroke is not None:
                layers.append((Stroke(shape, width, closed=tag == 'polygon'), stroke))
        else:
            if fill is not None:
                layers.append((shape, fill))
            if stroke is not None:
                layers.append((Stroke(shape, width), stroke))
    return size, layers


def draw_layers(canvas, layers, offset=(0.0, 0.0), scale=None):
    for shape, paint in layers:
        canvas.fill(shape, paint, offset=offset, scale=scale)


# ------------------------------------------------------ toolbar designs ----
# 32 × 32 design units; transparent background.

INK = hex_colour('#2B3440')
BLUE = hex_colour('#2F6DB5')
DARK_BLUE = hex_colour('#1B4C8C')
LIGHT_BLUE = hex_colour('#9CC8F2')
WHITE = hex_colour('#FFFFFF')
PAPER_LINE = hex_colour('#A9B4C2')
RED = hex_colour('#D9342B')
DARK_RED = hex_colour('#8E1D17')
GREY = hex_colour('#5A6270')
LIGHT_GREY = hex_colour('#D8DEE6')


def document(x, y, w, h, edge, lines):
    """A sheet of paper with a folded corner and a few lines of text."""
    fold = 5
    outline = [(x, y), (x + w - fold, y), (x + w, y + fold), (x + w, y + h), (x, y + h)]
    layers = [(Polygon(outline), WHITE), (Stroke(outline, 1.4, closed=True), edge),
              (Polygon([(x + w - fold, y), (x + w - fold, y + fold), (x + w, y + fold)]), LIGHT_GREY)]
    for i in range(lines):
        ly = y + 7 + i * 3.5
        if ly > y + h - 3:
            break
        layers.append((Stroke([(x + 3, ly), (x + w - 3, ly)], 1.3), lines_colour(edge)))
    return layers


def lines_colour(edge):
    return PAPER_LINE if edge == GREY else LIGHT_BLUE


def save():
    body = RoundRect(3, 3, 26, 26, 3)
    return [(body, Gradient([(0, hex_colour('#3C7CC6')), (1, DARK_BLUE)])),
            (Stroke(body, 1.4), hex_colour('#143A6B')),
            (RoundRect(9, 3.7, 14, 9, 1), LIGHT_GREY),
            (RoundRect(18, 5, 3, 6, 0.5), DARK_BLUE),
            (RoundRect(7, 16, 18, 11.3, 1.2), WHITE),
            (Stroke([(10, 20), (22, 20)], 1.3), PAPER_LINE),
            (Stroke([(10, 23.5), (22, 23.5)], 1.3), PAPER_LINE)]


def open_():
    back = [(2.5, 7), (11, 7), (13.5, 10), (27, 10), (27, 27), (2.5, 27)]
    front = [(6, 14), (31, 14), (27, 27), (2.5, 27)]
    edge = hex_colour('#8A6116')
    return [(Polygon(back), hex_colour('#D9A43A')), (Stroke(back, 1.3, closed=True), edge),
            (Polygon(front), Gradient([(0, hex_colour('#FFD978')), (1, hex_colour('#F0B63E'))])),
            (Stroke(front, 1.3, closed=True), edge)]


def exit_():
    door = RoundRect(4, 3, 14, 26, 1)
    arrow = [(14, 13), (22, 13), (22, 8), (30.5, 16), (22, 24), (22, 19), (14, 19)]
    return [(door, Gradient([(0, hex_colour('#B97D43')), (1, hex_colour('#8B5A2B'))], 0, 0, 1, 0)),
            (Stroke(door, 1.4), hex_colour('#5A3818')),
            (Circle(8, 17, 1.4), hex_colour('#F2D16B')),
            (Stroke(arrow, 2.6, closed=True), WHITE),
            (Polygon(arrow), RED),
            (Stroke(arrow, 1.1, closed=True), DARK_RED)]


def dashed_rect(x0, y0, x1, y1, dash, gap, width, colour):
    layers = []
    for (ax, ay), (bx, by) in (((x0, y0), (x1, y0)), ((x1, y0), (x1, y1)),
                               ((x1, y1), (x0, y1)), ((x0, y1), (x0, y0))):
        length = math.hypot(bx - ax, by - ay)
        t = 0.0
        while t < length:
            e = min(t + dash, length)
            layers.append((Stroke([(ax + (bx - ax) * t / length, ay + (by - ay) * t / length),
                                   (ax + (bx - ax) * e / length, ay + (by - ay) * e / length)],
                                  width), colour))
            t += dash + gap
    return layers


def capture_area():
    layers = [(RoundRect(4, 4, 20, 18, 0), hex_colour('#2F6DB5', 0.22))]
    layers += dashed_rect(4, 4, 24, 22, 2.6, 1.8, 1.8, BLUE)
    cx, cy = 24, 22
    for pts in (((cx - 7, cy), (cx - 2.5, cy)), ((cx + 2.5, cy), (cx + 7, cy)),
                ((cx, cy - 7), (cx, cy - 2.5)), ((cx, cy + 2.5), (cx, cy + 7))):
        layers.append((Stroke(pts, 3.2), WHITE))
        layers.append((Stroke(pts, 1.7), RED))
    layers.append((Stroke(Circle(cx, cy, 1.0), 1.2), RED))
    return layers


def capture_full():
    frame = RoundRect(2, 4, 28, 20, 2)
    layers = [(frame, hex_colour('#3A3F47')),
              (RoundRect(4, 6, 24, 15, 0.5), Gradient([(0, hex_colour('#A9D4F7')), (1, hex_colour('#3F86D4'))])),
              (Polygon([(13, 24), (19, 24), (20.5, 27.5), (11.5, 27.5)]), hex_colour('#3A3F47')),
              (RoundRect(8.5, 27, 15, 2.4, 1.2), hex_colour('#3A3F47'))]
    for pts in (((6, 11), (6, 8), (9, 8)), ((23, 8), (26, 8), (26, 11)),
                ((26, 16), (26, 19), (23, 19)), ((9, 19), (6, 19), (6, 16))):
        layers.append((Stroke(pts, 1.6), WHITE))
    return layers


def print_():
    body = RoundRect(2.5, 11, 27, 12.5, 2.5)
    sheet_in = [(9, 3), (23, 3), (23, 12), (9, 12)]
    layers = [(Polygon(sheet_in), WHITE), (Stroke(sheet_in, 1.3, closed=True), GREY),
              (body, Gradient([(0, hex_colour('#7A8391')), (1, hex_colour('#48505C'))])),
              (Stroke(body, 1.3), INK),
              (Circle(25.5, 14.8, 1.3), hex_colour('#5CD65C')),
              (RoundRect(7, 18, 18, 2, 1), INK)]
    layers += document(8, 19, 16, 10.5, GREY, 1)
    return layers


def copy():
    return document(3, 2.5, 16, 20, GREY, 4) + document(12.5, 9, 16, 20.5, BLUE, 4)


def crop():
    return [(Stroke([(9, 2.5), (9, 23), (29.5, 23)], 3.4), INK),
            (Stroke([(2.5, 9), (23, 9), (23, 29.5)], 3.4), RED)]


def annotate():
    # An arrow pointing at a box, as a user marks a picture up.
    return [(Stroke(RoundRect(14, 3, 15, 11, 1), 2.2), BLUE),
            (Stroke([(3.5, 28.5), (15, 17)], 3.2), RED),
            (Polygon([(20.5, 11.5), (10, 15.5), (16.5, 22)]), RED)]


def round_badge(top, bottom):
    disc = Circle(16, 16, 14)
    return [(disc, Gradient([(0, hex_colour(top)), (1, hex_colour(bottom))])),
            (Stroke(disc, 1.3), hex_colour('#143A6B'))]


def help_():
    question = arc(16, 12, 5, 195, 395, 20) + [(16, 17.5), (16, 19.3)]
    return round_badge('#5AA6EA', '#1B4C8C') + [(Stroke(question, 3.2), WHITE),
                                                (Circle(16, 24.3, 2.0), WHITE)]


def about():
    return round_badge('#4DBFA8', '#1E7A66') + [(Circle(16, 9, 2.3), WHITE),
                                                (RoundRect(14, 13, 4, 12.5, 1.6), WHITE)]


TOOLBAR = [('save', save), ('open', open_), ('exit', exit_), ('capture-area', capture_area),
           ('capture-full', capture_full), ('print', print_), ('copy', copy), ('crop', crop),
           ('help', help_), ('about', about), ('annotate', annotate)]

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)

# The scales of 10 and 8 twips per pixel, and a design size at each.
SCALES = (15 / 10, 15 / 8)


def scaled(size, scale):
    return int(math.floor(size * scale + 0.5))


def scaled_name(path, width, height):
    stem, ext = os.path.splitext(path)
    return f'{stem}-{width}x{height}{ext}'


# ------------------------------------------------------ message-box icons ----
# 32 design units, the motifs of the toolkit's own 32-pixel icons: a speech
# bubble with "i" or "?", a warning triangle with "!", a red disc with a cross;
# each over a soft shadow.

SHADOW = hex_colour('#000000', 0.3)
OUTLINE = hex_colour('#1A1A1A')
MESSAGE_BLUE = hex_colour('#1C45D6')


def with_shadow(shape, paint, edge, width=1.3):
    return [(Shifted(shape, 1.6, 1.6), SHADOW), (shape, paint), (Stroke(shape, width), edge)]


def bubble():
    return Union(Circle(15, 13.5, 12.5), Polygon([(8.5, 21.5), (14, 25), (9.5, 30.5)]))


def information():
    return with_shadow(bubble(), WHITE, OUTLINE) + [
        (Circle(15.2, 6.8, 2.3), MESSAGE_BLUE),
        (RoundRect(13.1, 10.6, 4.2, 10.8, 0.4), MESSAGE_BLUE),
        (RoundRect(11.2, 10.6, 3.5, 1.9, 0.3), MESSAGE_BLUE),
        (RoundRect(11, 19.6, 8.4, 2.1, 0.3), MESSAGE_BLUE)]


def question():
    mark = arc(15, 10.3, 4.4, 200, 405, 20) + [(15, 15.6), (15, 17.4)]
    return with_shadow(bubble(), WHITE, OUTLINE) + [(Stroke(mark, 3.1), MESSAGE_BLUE),
                                                    (Circle(15, 21.9, 1.9), MESSAGE_BLUE)]


def warning():
    triangle = Polygon([(15.5, 2.2), (29.5, 27.5), (1.5, 27.5)])
    paint = Gradient([(0, hex_colour('#FFEA3D')), (1, hex_colour('#F2C400'))])
    return with_shadow(triangle, paint, OUTLINE) + [
        (Polygon([(13.7, 9.2), (17.3, 9.2), (16.3, 20.2), (14.7, 20.2)]), OUTLINE),
        (Circle(15.5, 23.6, 1.8), OUTLINE)]


def critical():
    disc = Circle(15, 15, 13.2)
    paint = Gradient([(0, hex_colour('#F2462F')), (1, hex_colour('#C41B10'))])
    return with_shadow(disc, paint, hex_colour('#741008'), 1.2) + [
        (Stroke([(10, 10), (20, 20)], 3.6), WHITE), (Stroke([(20, 10), (10, 20)], 3.6), WHITE)]


MESSAGE_BOX = [('information', information), ('warning', warning), ('critical', critical),
               ('question', question)]

# --------------------------------------------------------------- splash ----


def splash(icon_size, icon_layers, out_path, scale=1.0):
    width, height = scaled(450, scale), scaled(250, scale)
    canvas = Canvas(width, height, design_size=450, background=hex_colour('#E8E8E8'))
    canvas.fill(RoundRect(0, 0, 450, 7), Gradient([(0, hex_colour('#1B4C8C')),
                                                   (1, hex_colour('#4A9BE0'))], 0, 0, 1, 0))
    canvas.fill(RoundRect(34, 198, 382, 2.5, 1.2), Gradient([(0, hex_colour('#E8731C', 0.0)),
                                                             (0.5, hex_colour('#E8731C')),
                                                             (1, hex_colour('#E8731C', 0.0))],
                                                            0, 0, 1, 0))
    draw_layers(canvas, icon_layers, offset=(34 * canvas.scale, 52 * canvas.scale),
                scale=120 / icon_size * canvas.scale)

    def text(font, points, colour, x, y, words):
        return ['-font', font, '-pointsize', f'{points * scale:g}', '-fill', colour,
                '-annotate', f'+{x * scale:g}+{y * scale:g}', words]

    magick = 'convert-im6.q16'
    with tempfile.TemporaryDirectory() as scratch:
        base = os.path.join(scratch, 'base.png')
        canvas.write_png(base)
        subprocess.run([magick, base]
                       + text('DejaVu-Sans-Bold', 58, '#1B4C8C', 172, 134, 'Pixorra')
                       + text('DejaVu-Sans', 13, '#5A6270', 176, 72, 'TESSAVINE SOFTWARE')
                       + text('DejaVu-Sans', 15, '#3A3F47', 176, 164, 'Screen capture, simply.')
                       + ['-strip', '-sampling-factor', '1x1', '-quality', '92', out_path],
                       check=True)


def draw(path, size, design_size, layers):
    canvas = Canvas(size, size, design_size=design_size)
    draw_layers(canvas, layers)
    canvas.write_png(path)


def main():
    for name, design in TOOLBAR:
        path = os.path.join(RESOURCES, 'toolbar', name + '.png')
        draw(path, 32, 32, design())
        for scale in SCALES:
            side = scaled(32, scale)
            draw(scaled_name(path, side, side), side, 32, design())
    for name, design in MESSAGE_BOX:
        for scale in SCALES:
            side = scaled(32, scale)
            draw(os.path.join(RESOURCES, 'msgbox', f'{name}-{side}x{side}.png'), side, 32, design())
    size, layers = load_svg(os.path.join(RESOURCES, 'icons', 'pixorra.svg'))
    for px in ICON_SIZES:
        draw(os.path.join(RESOURCES, 'icons', 'hicolor', f'{px}x{px}', 'apps', 'pixorra.png'),
             px, size, layers)
    # The about box shows the 48-pixel icon, so it has the scaled sizes of 48.
    for scale in SCALES:
        px = scaled(48, scale)
        draw(os.path.join(RESOURCES, 'icons', 'scaled', f'pixorra-{px}x{px}.png'), px, size, layers)
    if '--no-splash' not in sys.argv:
        path = os.path.join(RESOURCES, 'splash.jpg')
        splash(size, layers, path)
        for scale in SCALES:
            splash(size, layers, scaled_name(path, scaled(450, scale), scaled(250, scale)), scale)


if __name__ == '__main__':
    main()
