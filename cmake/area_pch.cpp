// The object of korvid_area_pch: it only carries the area libraries' precompiled header.
