# $TRANS in the input phase of the real program.
list(APPEND KORVID_DECKS trans_bad_aoints)
