# The reference extraction of message posts, for the whole-run benchmark:
# the same block rules as kelpix, on a log whose lines all end with CR LF.
#   mawk -f reference_extract.awk activity.log > posts.txt
# At the end it writes to standard error how many lines were read between
# blocks (each gets a progress display in kelpix) and how many posts it found.
# A block starts only at a line read between blocks that holds ON-LINE; it
# ends at a later line holding OFF-LINE or ON-LINE (that line belongs to it)
# or at the end of the log. It is a post when a line after its first holds
# POSTED. A post is written as its lines and two lines of one blank.
BEGIN { RS = "\r\n"; ORS = "\r\n"; in_block = 0; outer_steps = 0; posts = 0 }

function judge_block(    i) {
  if (posted) {
    posts++
    for (i = 1; i <= count; i++) print block[i]
    print " "
    print " "
  }
  in_block = 0
}

{
  line = toupper($0)
  if (!in_block) {
    outer_steps++
    if (index(line, "ON-LINE")) {
      in_block = 1; posted = 0; count = 1; block[1] = $0
    }
    next
  }
  block[++count] = $0
  if (index(line, "POSTED")) posted = 1
  if (index(line, "OFF-LINE") || index(line, "ON-LINE")) judge_block()
}

END {
  if (in_block) judge_block()
  printf "%d %d\n", outer_steps, posts > "/dev/stderr"
}
