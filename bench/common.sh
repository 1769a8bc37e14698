# Shared by the benchmark scripts; sourced, never run.

# The median of the numbers on standard input, one per line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Writes the two window anchors into folder $1: anchor.py, a Python window with tkinter, numpy
# and Pillow loaded, as an application of that kind starts; anchor.tcl, a bare Tk window. Each
# window's title names it, for the X-event waiter.
write_window_anchors() {
  cat >"$1/anchor.py" <<'PY'
import tkinter
import numpy
import PIL.Image
import PIL.ImageTk
root = tkinter.Tk()
root.title("Anchor | Python")
root.mainloop()
PY
  echo 'wm title . "Anchor | wish"' >"$1/anchor.tcl"
}
