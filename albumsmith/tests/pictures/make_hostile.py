#!/usr/bin/env python3
# Writes the hostile pictures of the picture tests into this folder: small
# files that are no picture of the four formats, or whose header asks for
# far more memory than any thumbnail needs. Run by hand; the files are kept.
import struct

def write(name, data):
    with open(name, "wb") as f:
        f.write(data)

# SVG under picture names: an image outside the folder, a fan-out of <use>,
# text (which would need fonts).
write("outside.jpg", b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
      b'width="100" height="100"><image xlink:href="/etc/shadow" width="100" height="100"/></svg>\n')
uses = ['<g id="a0"><rect width="1" height="1"/></g>']
for k in range(1, 10):
    uses.append('<g id="a%d">' % k + ''.join('<use xlink:href="#a%d"/>' % (k - 1) for _ in range(10)) + '</g>')
write("fanout.png", ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">'
                     + ''.join(uses) + '<use xlink:href="#a9"/></svg>\n').encode())
write("text.gif", b'<svg xmlns="http://www.w3.org/2000/svg" width="200" height="50"><text x="0" y="20">Hi</text></svg>\n')

# A BMP header of 1 x 131172 (24 bits, uncompressed) with 64 bytes of pixels.
bmp = b"BM" + struct.pack("<IHHI", 54 + 64, 0, 0, 54)
bmp += struct.pack("<IiiHHIIiiII", 40, 1, 131172, 1, 24, 0, 0, 2835, 2835, 0, 0)
write("tall.bmp", bmp + bytes(64))

# A GIF strip of 1 x 65535 whose frame holds a few pixels.
gif = b"GIF89a" + struct.pack("<HHBBB", 1, 65535, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 65535, 0) + b"\x02\x02\x4c\x01\x00\x3b"
write("strip.gif", gif)

# Progressive JPEG headers of 40000 x 40000 and 20000 x 20000 (4:2:0), with
# one scan of a byte: every coefficient would be kept until the last scan.
def progressive(w, h):
    jpeg = b"\xff\xd8"
    jpeg += b"\xff\xdb\x00\x43\x00" + bytes([1] * 64)
    jpeg += b"\xff\xc2\x00\x11\x08" + struct.pack(">HH", h, w) + b"\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00"
    jpeg += b"\xff\xc4\x00\x14\x00" + bytes([1] + [0] * 15) + b"\x00"
    jpeg += b"\xff\xda\x00\x0c\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00" + b"\x00"
    return jpeg + b"\xff\xd9"
write("progressive40000.jpg", progressive(40000, 40000))
write("progressive20000.jpg", progressive(20000, 20000))

# An icon (ICO) of 1 x 1 under a BMP name.
dib = struct.pack("<IiiHHIIiiII", 40, 1, 2, 1, 32, 0, 8, 0, 0, 0, 0) + b"\x00\x00\xff\xff" + bytes(4)
write("icon.bmp", struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 1, 1, 0, 0, 1, 32, len(dib), 22) + dib)
