"""Opens an image file with Pillow the way a photo tool does, as the anchor of open_memory.py:
open, the EXIF turn only when the file has one, RGB only when the file is not RGB already.
Prints "<peak KiB> <ms> <result>" like app_open_image.
Usage: open_pillow.py FILE"""
import sys
import time

start = time.perf_counter()
from PIL import Image, ImageOps  # noqa: E402  (the import is part of what a Python tool pays)

MAX_PIXELS = 35_000_000
Image.MAX_IMAGE_PIXELS = None  # the limit below is the application's, checked on the header

image = Image.open(sys.argv[1])
if image.width * image.height > MAX_PIXELS:
    result = "refused"
else:
    # This Pillow's exif_transpose copies the image when there is nothing to turn.
    if image.getexif().get(0x0112, 1) != 1:
        image = ImageOps.exif_transpose(image)
    if image.mode != "RGB":
        image = image.convert("RGB")
    image.load()
    result = "%dx%d" % image.size
ms = (time.perf_counter() - start) * 1000
# The process's own high-water mark: getrusage's would carry over the parent's across exec.
with open("/proc/self/status") as status:
    peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
print(peak, "%.1f" % ms, result)
