# The reference extraction of message posts, for the whole-run benchmark:
# the same block rules as kelpix, on a log whose lines all end with CR LF.
#   mawk -f reference_extract.awk activity.log > posts.txt
# A block starts only at a line read between blocks that holds ON-LINE; it
# ends at a later line holding OFF-LINE or ON-LINE (that line belongs to it)
# or at the end of the log. It is a post when a line after its first holds
# POSTED. A post is written as its lines and two lines of one blank.
BEGIN { RS = "\r\n"; ORS = "\r\n"; in_block = 0 }

function judge_block(    i) {
  if (posted) {
    for (i = 1; i <= count; i++) print block[i]
    print " "
    print " "
  }
  in_block = 0
}

{
  line = toupper($0)
  if (!in_block) {
    if (index(line, "ON-LINE")) {
      in_block = 1; posted = 0; count = 1; block[1] = $0
    }
    next
  }
  block[++count] = $0
  if (index(line, "POSTED")) posted = 1
  if (index(line, "OFF-LINE") || index(line, "ON-LINE")) judge_block()
}

END { if (in_block) judge_block() }
