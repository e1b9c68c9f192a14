# Readers of the files a korvid run leaves in its scratch directory, for the record checks of the
# deck scripts:  PYTHONPATH="$root/tests/decks/lib" python3 - ... <<'PY'  then
#   from scratch_files import records, daf, buffers
# Unformatted records are framed by their 8-byte length; integral buffers hold the count, one label
# word i*2^24 + j*2^16 + k*2^8 + l per element, then the values. The dictionary file keeps its
# directory (next free record, then the first physical record of logical records 1..950) at its
# start, in physical records of 4090 words.
import struct


def records(path):
    """The unformatted records of a sequential file, each without its length words."""
    out = []
    with open(path, 'rb') as f:
        data = f.read()
    at = 0
    while at < len(data):
        (n,) = struct.unpack_from('<q', data, at)
        out.append(data[at + 8:at + 8 + n])
        at += n + 16
    return out


def daf(path, rec, n):
    """The first n words of dictionary record rec, None when the record was not written."""
    with open(path, 'rb') as f:
        head = struct.unpack('<951i', f.read(4 * 951))
        if head[rec] < 0:
            return None
        f.seek((head[rec] - 1) * 4090 * 8)
        return struct.unpack('<%dd' % n, f.read(8 * n))


def buffers(recs):
    """(i, j, k, l, value) of the integral buffers up to the last one (negative count)."""
    ints = []
    for r in recs:
        (count,) = struct.unpack_from('<i', r, 0)
        nintmx = (len(r) - 4) // 12
        lab = struct.unpack_from('<%di' % nintmx, r, 4)
        val = struct.unpack_from('<%dd' % nintmx, r, 4 + 4 * nintmx)
        for e in range(abs(count)):
            w = lab[e] & 0xffffffff
            ints.append(((w >> 24) & 255, (w >> 16) & 255, (w >> 8) & 255, w & 255, val[e]))
        if count <= 0:
            break
    return ints
