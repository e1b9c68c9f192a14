#!/usr/bin/env python3
"""fuzz_decks.py: mutated copies of the test decks, run through korvid-run past the input phase.

Every deck of tests/decks/ (or a seeded sample of COUNT of them) is mutated MUTANTS times with a
seeded generator (byte edits, deletions, duplicated groups and lines, numbers made huge, tiny,
negative, NaN or infinite, a truncated deck), and each mutant runs through korvid-run on one
process under a time bound: BOUND times the deck's own run time (from the build's CTest cost file;
10 s where it has none), at least MIN seconds (a mutation that breaks the molecule's symmetry alone
can multiply the run time by the order of its group), in a process group of its own that is ended whole at the
bound. A mutant that reaches the bound runs once more, with a bound of at least three times the first
and BOUND times the unmutated deck's run time measured then. A mutant fails when the run
  crashed    a signal ended a process, or a sanitizer reported (AddressSanitizer, runtime error:)
  hung       it was still running at the bound
  nonfinite  it ended with status 0 and printed a number that is no number (NaN, Infinity)
  stars      (with --stars) it ended with status 0 and printed a field of stars (a number its field
             could not hold) on a line that the unmutated deck never prints with stars; a value
             that is legal but large (an exponent of 1e9, an angle of 2**31 degrees) fails so too,
             so this is for campaigns that read each case, not for the suite's pass or fail
Anything else — a message and a stop, or a normal end — is what a hostile deck may do. The report
lists every failure with its deck, mutation and the mutant's text kept in the work folder, and the
exit status is 1 when there was any. The same seed gives the same mutants. With --groups only the
decks holding one of the named keyword groups are taken, and every mutation changes one number inside
such a group (to a huge, tiny, negative, zero or random value).

  fuzz_decks.py ROOT BUILD [--seed S] [--count N] [--mutants M] [--edits E] [--bound F] [--min SEC]
                [--jobs J] [--keep DIR] [--decks NAME,NAME...] [--groups GROUP,GROUP...] [--stars]
"""
import argparse, concurrent.futures, os, random, re, shutil, signal, subprocess, sys, tempfile, threading, time

p = argparse.ArgumentParser()
p.add_argument('root')
p.add_argument('build')
p.add_argument('--seed', type=int, default=1)
p.add_argument('--count', type=int, default=0, help='decks sampled (0: every deck)')
p.add_argument('--mutants', type=int, default=1, help='mutants of each deck')
p.add_argument('--edits', type=int, default=1, help='most mutations in one mutant (1 to this many)')
p.add_argument('--bound', type=float, default=10.0, help='time bound in units of the deck run time')
p.add_argument('--min', type=float, default=60.0, help='least time bound, seconds')
p.add_argument('--jobs', type=int, default=max(1, (os.cpu_count() or 2)))
p.add_argument('--keep', default='', help='folder for the mutants and outputs of failures')
p.add_argument('--decks', default='', help='only these decks (comma-separated names)')
p.add_argument('--cost', default='', help='a CTestCostData.txt with the decks\' run times (default the build\'s)')
p.add_argument('--groups', default='',
               help='only decks holding one of these keyword groups (comma-separated, no $), each mutant one or more '
               'numbers inside them changed')
p.add_argument('--stars', action='store_true',
               help='also fail a status-0 mutant that prints a field of stars its unmutated deck does not')
args = p.parse_args()
GROUPS = set(g.strip().upper() for g in args.groups.split(',') if g.strip())

decks_dir = os.path.join(args.root, 'tests', 'decks')
names = sorted(f[:-4] for f in os.listdir(decks_dir) if f.endswith('.inp'))
if args.decks:
    wanted = set(args.decks.split(','))
    names = [n for n in names if n in wanted]
if GROUPS:
    def holds_group(n):
        text = open(os.path.join(decks_dir, n + '.inp'), errors='replace').read()
        return any(re.match(r'^ \$(\w+)', l) and re.match(r'^ \$(\w+)', l).group(1).upper() in GROUPS
                   for l in text.split('\n'))
    names = [n for n in names if holds_group(n)]
rng = random.Random(args.seed)
if args.count and args.count < len(names):
    names = sorted(rng.sample(names, args.count))

# Run times of the decks from the build's last CTest run, where there was one.
cost = {}
cost_file = args.cost or os.path.join(args.build, 'Testing', 'Temporary', 'CTestCostData.txt')
if os.path.exists(cost_file):
    for line in open(cost_file):
        w = line.split()
        if len(w) == 3 and w[0].startswith('deck_'):
            try:
                cost[w[0][5:]] = float(w[2])
            except ValueError:
                pass

NUMBER = re.compile(r'(?<![A-Za-z_])[-+]?\d+\.?\d*(?:[EeDd][-+]?\d+)?')
REPLACEMENTS = ['-99999999999.075688', '1.0E+300', '1.0E-300', '0.0', '-0.0', 'NaN', 'Infinity', '-1',
                '2147483647', '99999999', '1.0E30', '-1.0E30', '0.000001']


def group_spots(lines):
    """(line, match) of every number inside one of the chosen groups."""
    spots, inside = [], False
    for i, l in enumerate(lines):
        m = re.match(r'^ \$(\w+)', l)
        start = 0
        if m and m.group(1).upper() != 'END':
            inside = m.group(1).upper() in GROUPS
            start = m.end()
        if inside:
            end = l.upper().find('$END', start)
            for n in NUMBER.finditer(l):
                if n.start() >= start and (end < 0 or n.start() < end):
                    spots.append((i, n))
            if end >= 0:
                inside = False
    return spots


def mutate(text, r):
    """One mutation of the deck text, and a line saying what it was."""
    lines = text.split('\n')
    if GROUPS:
        spots = group_spots(lines)
        if spots:
            i, m = r.choice(spots)
            new = r.choice(REPLACEMENTS + ['0', '2147483648', str(r.randint(-3, 3)), str(r.randint(1, 1000)),
                                          str(r.randint(-2147483648, 2147483647))])
            lines[i] = lines[i][:m.start()] + new + lines[i][m.end():]
            return '\n'.join(lines), 'line %d: %s -> %s' % (i + 1, m.group(0), new)
    kind = r.choice(['number', 'number', 'number', 'byte', 'delete', 'line', 'group', 'truncate', 'swap'])
    if kind == 'number':
        spots = [(i, m) for i, l in enumerate(lines) for m in NUMBER.finditer(l)]
        if spots:
            i, m = r.choice(spots)
            new = r.choice(REPLACEMENTS)
            lines[i] = lines[i][:m.start()] + new + lines[i][m.end():]
            return '\n'.join(lines), 'line %d: %s -> %s' % (i + 1, m.group(0), new)
        kind = 'byte'
    if kind == 'byte':
        k = r.randrange(len(text))
        c = chr(r.choice(list(range(32, 127)) + [9]))
        return text[:k] + c + text[k + 1:], 'byte %d: %r -> %r' % (k, text[k], c)
    if kind == 'delete':
        k = r.randrange(len(text))
        n = r.randint(1, 20)
        return text[:k] + text[k + n:], 'deleted %d bytes at %d' % (n, k)
    if kind == 'line':
        i = r.randrange(len(lines))
        if r.random() < 0.5:
            return '\n'.join(lines[:i] + lines[i + 1:]), 'deleted line %d' % (i + 1)
        return '\n'.join(lines[:i + 1] + lines[i:]), 'doubled line %d' % (i + 1)
    if kind == 'group':
        starts = [i for i, l in enumerate(lines) if re.match(r'^ \$[A-Z]', l) and not l.startswith(' $END')]
        if starts:
            i = r.choice(starts)
            j = i
            while j < len(lines) and '$END' not in lines[j][1 if j == i else 0:]:
                j += 1
            block = lines[i:j + 1]
            return '\n'.join(lines[:j + 1] + block + lines[j + 1:]), 'doubled group at line %d' % (i + 1)
        kind = 'truncate'
    if kind == 'truncate':
        k = r.randrange(len(text))
        return text[:k], 'truncated at byte %d' % k
    i, j = r.randrange(len(lines)), r.randrange(len(lines))
    lines[i], lines[j] = lines[j], lines[i]
    return '\n'.join(lines), 'swapped lines %d and %d' % (i + 1, j + 1)


SIGNAL_TEXT = re.compile(r'SIGSEGV|SIGBUS|SIGILL|SIGFPE|SIGABRT|killed by signal|AddressSanitizer|LeakSanitizer|'
                         r'runtime error:|terminate called|Segmentation fault|core dumped')
# A figure that is no number, as a number field prints it: the word alone between blanks.
NONFINITE = re.compile(r'(?<!\S)[-+]?(NaN|Infinity|Inf)(?!\S)', re.I)


def printed_figures(out, deck):
    """The output without the deck's own text (the echo of its cards, its title, also behind a
    label such as "Title: "), which may hold the word NaN."""
    cards = set(l.strip() for l in deck.split('\n') if l.strip())
    long_cards = [c for c in cards if len(c) >= 12 and NONFINITE.search(c)]
    return '\n'.join(l for l in out.split('\n') if 'INPUT CARD>' not in l and l.strip() not in cards and
                     not any(c in l for c in long_cards))


# A number field the writer could not fill: stars after a label, a sign or a digit (banners and
# error lines begin with their stars).
STARS = re.compile(r'^\s*[^\s*].*?[A-Za-z0-9=:.)]\s*(?=\*{8,})')


def star_labels(out, deck):
    """The labels (the text before the stars, figures dropped) of the lines with a field of stars."""
    labels = set()
    for line in printed_figures(out, deck).split('\n'):
        m = STARS.match(line)
        if m:
            labels.add(re.sub(r'[-+]?\d+\.?\d*(?:[EeDd][-+]?\d+)?|\s+', ' ', m.group(0)).strip())
    return labels


base_stars = {}
base_lock = threading.Lock()


def unmutated_stars(name, bound):
    """The star labels of the unmutated deck's own output (run once, on the first need)."""
    with base_lock:
        if name in base_stars:
            return base_stars[name]
    out, _, _, _ = run_deck(name, original[name], bound)
    labels = star_labels(out, original[name])
    with base_lock:
        base_stars[name] = labels
    return labels


def run_deck(name, text, bound):
    """Runs a deck text on one process: (output, status, elapsed, hung)."""
    work = tempfile.mkdtemp(prefix='korvid-fuzz-')
    deck = os.path.join(work, name + '.inp')
    with open(deck, 'w', errors='replace') as f:
        f.write(text)
    env = dict(os.environ, KORVID_NO_BUILD='1', KORVID_BUILD=args.build, TMPDIR=work)
    start = time.time()
    proc = subprocess.Popen([os.path.join(args.root, 'korvid-run'), deck, '1'], cwd=work, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    hung = False
    try:
        out, _ = proc.communicate(timeout=bound)
    except subprocess.TimeoutExpired:
        hung = True
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
    # Nothing of the run's process group may outlive it.
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    elapsed = time.time() - start
    shutil.rmtree(work, ignore_errors=True)
    return out.decode('utf-8', 'replace'), proc.returncode, elapsed, hung


def run_one(job):
    name, index, text, what, bound = job
    out, status, elapsed, hung = run_deck(name, text, bound)
    if hung:
        # The bound came from a run time measured elsewhere (another machine, another load) or was
        # a guess. The unmutated deck, timed now under the present load, decides whether the mutant
        # is slow by nature (a symmetry broken, a grid made finer) or hung: the mutant runs once
        # more with a bound of at least three times the first.
        _, _, own, _ = run_deck(name, original[name], bound)
        second = max(3 * bound, args.bound * own + args.min)
        out2, status2, elapsed2, hung = run_deck(name, text, second)
        if not hung:
            out, status, elapsed = out2, status2, elapsed2
    verdict = None
    if hung:
        verdict = 'hung'
    elif SIGNAL_TEXT.search(out) or (status is not None and status < 0):
        verdict = 'crashed'
    elif status == 0 and NONFINITE.search(printed_figures(out, text)):
        verdict = 'nonfinite'
    stars = ''
    if not verdict and status == 0 and args.stars:
        new = star_labels(out, text)
        if new:
            new -= unmutated_stars(name, bound)
        if new:
            verdict, stars = 'stars', ('[' + '] ['.join(sorted(new)) + ']')[:120]
    kept = ''
    if verdict and args.keep:
        kept = os.path.join(args.keep, '%s.%d' % (name, index))
        os.makedirs(kept, exist_ok=True)
        with open(os.path.join(kept, name + '.inp'), 'w', errors='replace') as f:
            f.write(text)
        with open(os.path.join(kept, 'output.txt'), 'w') as f:
            f.write(out)
    hit = SIGNAL_TEXT.search(out) or (NONFINITE.search(printed_figures(out, text)) if verdict == 'nonfinite' else None)
    return name, index, what, verdict, status, elapsed, kept, hit.group(0) if hit else stars


jobs = []
original = {}
for name in names:
    text = open(os.path.join(decks_dir, name + '.inp'), errors='replace').read()
    original[name] = text
    base = cost.get(name, 10.0)
    bound = max(args.min, args.bound * base)
    r = random.Random('%d:%s' % (args.seed, name))
    for k in range(args.mutants):
        mutant, whats = text, []
        for _ in range(r.randint(1, max(1, args.edits))):
            if not mutant:
                break
            mutant, what = mutate(mutant, r)
            whats.append(what)
        jobs.append((name, k, mutant, '; '.join(whats), bound))

t0 = time.time()
failures = []
counts = {'hung': 0, 'crashed': 0, 'nonfinite': 0, 'stars': 0, 'clean': 0}
with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
    for name, index, what, verdict, status, elapsed, kept, hit in pool.map(run_one, jobs):
        counts[verdict or 'clean'] += 1
        if verdict:
            failures.append((verdict, name, index, what, status, elapsed, kept, hit))
            print('fuzz: %-9s %s #%d (%s): status %s after %.1f s %s %s' % (verdict, name, index, what, status, elapsed,
                                                                            hit, kept), flush=True)
print('fuzz: seed %d, %d decks, %d mutants in %.0f s: %d clean, %d hung, %d crashed, %d nonfinite, %d stars' %
      (args.seed, len(names), len(jobs), time.time() - t0, counts['clean'], counts['hung'], counts['crashed'],
       counts['nonfinite'], counts['stars']))
sys.exit(1 if failures else 0)
