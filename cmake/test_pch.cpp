// The object of korvid_test_pch: it only carries the test programs' precompiled header.
