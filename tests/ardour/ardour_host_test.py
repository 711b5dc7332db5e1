#!/usr/bin/env python3
"""Hosts the VST3 module in a real third-party host: Ardour 7, headless.

Three ardour7-lua runs share one session in the work folder:

  A  creates the session (stereo track with a repeatable test source), exports
     the bare source as the reference input, inserts the plug-in, checks how
     Ardour lists and describes its parameters, exports at the defaults, sets a
     handful of parameters, exports the shaped signal, engages the bypass,
     exports again (must equal the input) and saves; the plug-in's state chunk
     in the session file must hold the values set;
  B  reopens the session (whose chunk now carries a user preset key in the
     "preset" state): parameters and bypass must be back, the export must
     still be bypassed (equal to the input), and a re-saved snapshot must carry
     the same plug-in state chunk, preset key included;
  C  reopens it again, releases the bypass and exports: the result must match
     run A's shaped export, so the restored instance processes like the one
     that was saved.

Usage: ardour_host_test.py --bundle <KelvaneVZ.vst3> --work <folder>
"""

import argparse
import array
import base64
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ARDOUR_LIB = "/usr/lib/ardour7"
SCANNER = os.path.join(ARDOUR_LIB, "ardour-vst3-scanner")
LUA_HOST = "ardour7-lua"
RATE = 48000
EXPORT_FRAMES = 2 * RATE
RUN_TIMEOUT = 120

# The plug-in's parameters, from the golden table the module tests share.
# Inputs in index order: symbol, host name, minimum, maximum, default, kind;
# outputs: host name, minimum, maximum. Ardour numbers them from 1 (its
# parameter 0 is the module's hidden latency parameter), so Ardour's n is
# index + 1.
GOLDEN_PARAMETERS = os.path.join(HERE, "..", "golden", "parameters.tsv")


def read_golden(path):
    inputs, outputs = [], []
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\r\n") for line in f if line.strip() and not line.startswith("#")]
    for line in lines[1:]:
        index, name, symbol, unit, default, lo, hi, kind, hints, labels = line.split("\t")
        if kind == "output":
            outputs.append((name, float(lo), float(hi)))
        elif kind != "bypass":
            inputs.append((symbol, name, float(lo), float(hi), float(default), kind))
    return inputs, outputs


INPUTS, OUTPUTS = read_golden(GOLDEN_PARAMETERS)
BYPASS_N = len(INPUTS) + len(OUTPUTS) + 1  # 42
SYMBOL_N = {row[0]: i + 1 for i, row in enumerate(INPUTS)}

# Values set in run A: continuous values, switches, and enumerations away from
# their defaults.
SETTINGS = {
    "kelvane": 40.0, "output": -3.5, "xlow": 333.3, "autogain": 0, "clip": 1,
    "lo_attack": 55.0, "lo_shape": 2, "mid_sustain": -20.0, "mid_shape": 0,
    "hi_length": 640.0, "hi_level": 2.5,
}

PRESET_KEY = "user:Kick \u00c4 bright"


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        if not ok:
            self.items.append(what)
        return ok


def tolerance(n):
    """Ardour hands values to a VST3 module normalised, so a read-back plain
    value may differ from the one set by float rounding of the range."""
    row = INPUTS[n - 1]
    return 1e-5 * (row[3] - row[2])


def expected_values(bypass, settings=True):
    values = {i + 1: float(row[4]) for i, row in enumerate(INPUTS)}
    for symbol, value in (SETTINGS.items() if settings else ()):
        values[SYMBOL_N[symbol]] = float(value)
    values[BYPASS_N] = float(bypass)
    return values


def settings_step():
    pairs = ["%d=%r" % (SYMBOL_N[s], v) for s, v in SETTINGS.items()]
    return "set:" + ",".join(pairs)


# ---------------------------------------------------------------- Ardour runs

# Ardour 7 (up to 8.4) selects AVX-512F mixing routines on CPUs that have
# AVX-512F, and those write up to a few floats past the end of a buffer whose
# length or alignment is not a multiple of four floats (called directly on a
# test buffer they change 1 to 3 floats after its end; the SSE routines none).
# Every session cycle calls them, so the host corrupts its own heap and aborts
# at a later malloc or free, at a step that varies, with no plug-in inserted
# at all. ARDOUR_FPU_FLAGS takes the place of Ardour's CPU detection; 15 asks
# for the SSE routines, which every x86-64 CPU has.
ARDOUR_SSE_ONLY = "15"
# glibc's heap checks, so that heap damage done by anything in the process,
# the plug-in included, aborts the run at once instead of passing unseen.
MALLOC_DEBUG = "/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0"


def cpu_has_avx512f():
    try:
        with open("/proc/cpuinfo") as fh:
            return any(line.startswith("flags") and " avx512f" in line for line in fh)
    except OSError:
        return False


def make_env(work, bundle):
    home = os.path.join(work, "home")
    env = dict(os.environ)
    if cpu_has_avx512f():
        env["ARDOUR_FPU_FLAGS"] = ARDOUR_SSE_ONLY
    if os.path.exists(MALLOC_DEBUG):
        env["LD_PRELOAD"] = MALLOC_DEBUG + (":" + env["LD_PRELOAD"] if env.get("LD_PRELOAD") else "")
        env["MALLOC_CHECK_"] = "3"
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "VST3_PATH": os.path.dirname(bundle),
        "KELVANE_SESSION_DIR": os.path.join(work, "session"),
        "KELVANE_EXPORT_DIR": os.path.join(work, "export"),
        "KELVANE_EXPORT_FRAMES": str(EXPORT_FRAMES),
    })
    return env


def prepare_home(work):
    config = os.path.join(work, "home", ".config", "ardour7")
    os.makedirs(os.path.join(config, "scripts"))
    os.makedirs(os.path.join(config, "export"))
    os.makedirs(os.path.join(work, "export"))
    shutil.copy(os.path.join(HERE, "test_source.lua"), os.path.join(config, "scripts", "kelvane_test_source.lua"))
    for name in ("kelvane-test-float.format", "kelvane-test.preset"):
        shutil.copy(os.path.join(HERE, name), os.path.join(config, "export", name))


def wait_past_build(bundle):
    """Ardour takes a cached scan only when the cache file is strictly newer
    than the module, in whole seconds; a scan in the same second as the link
    counts as stale and headless Ardour then does not offer the plug-in."""
    newest = 0.0
    for root, dirs, files in os.walk(bundle):
        for name in dirs + files + ["."]:
            newest = max(newest, os.stat(os.path.join(root, name)).st_mtime)
    while time.time() < math.floor(newest) + 1.05:
        time.sleep(0.05)


def scan(bundle, env):
    scan_env = dict(env)
    scan_env["LD_LIBRARY_PATH"] = ARDOUR_LIB + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    result = subprocess.run([SCANNER, "-f", bundle], env=scan_env, capture_output=True, text=True,
                            timeout=RUN_TIMEOUT)
    if result.returncode != 0 or "Found Plugin: KELVANE VZ" not in result.stdout:
        sys.exit("VST3 scan failed (exit %d):\n%s\n%s" % (result.returncode, result.stdout, result.stderr))


def run_session(label, steps, env, work):
    env = dict(env, KELVANE_STEPS=";".join(steps))
    start = time.monotonic()
    try:
        result = subprocess.run([LUA_HOST, os.path.join(HERE, "host_session.lua")], env=env,
                                capture_output=True, text=True, timeout=RUN_TIMEOUT, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired as e:
        sys.exit("run %s: Ardour did not finish within %d s\n%s" % (label, RUN_TIMEOUT, e.stdout))
    elapsed = time.monotonic() - start
    with open(os.path.join(work, "run-%s.log" % label), "w") as log:
        log.write(result.stdout + "\n--- stderr ---\n" + result.stderr)
    records = [line[1:].split("\t") for line in result.stdout.splitlines() if line.startswith("@")]
    if result.returncode != 0 or not records or records[-1] != ["end"]:
        sys.exit("run %s failed (exit %d):\n%s\n--- stderr ---\n%s"
                 % (label, result.returncode, result.stdout, result.stderr))
    print("run %s: %.1f s" % (label, elapsed))
    return records


def params(records, tag):
    """Ardour's parameter list under a report tag: n -> (label, is_input, value)."""
    out = {}
    for r in records:
        if r[0] == "param" and r[1] == tag:
            out[int(r[2])] = (r[3], r[4] == "true", float(r[5]))
    return out


def check_values(f, where, seen, expected):
    for n, value in expected.items():
        got = seen[n][2]
        tol = tolerance(n) if n <= len(INPUTS) else 0.0
        f.check(abs(got - value) <= tol, "%s: parameter %d (%s) is %r, expected %r"
                % (where, n, seen[n][0], got, value))


# ------------------------------------------------------------------ the checks

def check_parameter_list(f, records):
    seen = params(records, "defaults")
    if not f.check(len(seen) == BYPASS_N + 1, "Ardour lists %d parameters, expected %d" % (len(seen), BYPASS_N + 1)):
        return
    f.check(not seen[0][1], "parameter 0 (the module's latency parameter) should not be an input")
    for i, row in enumerate(INPUTS):
        label, is_input, _ = seen[i + 1]
        f.check(label == row[1] and is_input, "parameter %d is %r (input %s), expected input %r"
                % (i + 1, label, is_input, row[1]))
    for j, (name, _, _) in enumerate(OUTPUTS):
        n = len(INPUTS) + 1 + j
        f.check(seen[n][0] == name and not seen[n][1], "parameter %d is %r (input %s), expected output %r"
                % (n, seen[n][0], seen[n][1], name))
    f.check(seen[BYPASS_N][0] == "Bypass" and seen[BYPASS_N][1], "last parameter should be the input \"Bypass\"")
    check_values(f, "defaults", seen, expected_values(0, settings=False))


def check_descriptions(f, records):
    desc = {int(r[1]): r[2:] for r in records if r[0] == "describe"}
    ranges = [(s[2], s[3], s[5]) for s in INPUTS] + [(lo, hi, "output") for _, lo, hi in OUTPUTS] + [(0, 1, "toggle")]
    for n, (lo, hi, kind) in enumerate(ranges, start=1):
        lower, upper, _, toggled, _, integer_step = desc[n][:6]
        f.check(float(lower) == lo and float(upper) == hi, "parameter %d: Ardour's range is %s..%s, expected %s..%s"
                % (n, lower, upper, lo, hi))
        f.check((toggled == "true") == (kind == "toggle"), "parameter %d: toggled is %s" % (n, toggled))
        if kind == "integer":
            f.check(integer_step == "true", "parameter %d: should step in whole numbers" % n)


def check_sets(f, records, count):
    sets = [r for r in records if r[0] == "set"]
    f.check(len(sets) == count and all(r[3] == "true" for r in sets),
            "expected Ardour to accept %d parameter changes, got %r" % (count, sets))


# WAV files: Ardour writes 32-bit float (format 3, possibly as an extensible
# header), which Python's wave module does not read.
def read_wav(path):
    with open(path, "rb") as fh:
        data = fh.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s is not a WAV file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) // 4 * 4])
        pos += 8 + size + (size & 1)
    if fmt != (3, 2, RATE, 32) or samples is None:
        raise ValueError("%s: expected stereo 32-bit float at %d Hz, found %r" % (path, RATE, fmt))
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def check_audio(f, name, samples):
    frames = len(samples) // 2
    finite = all(math.isfinite(x) for x in samples)
    f.check(frames == EXPORT_FRAMES, "%s: %d frames, expected %d" % (name, frames, EXPORT_FRAMES))
    f.check(finite, "%s: contains NaN or infinity" % name)
    if not finite:
        return
    start = onset(samples)
    if not f.check(start is not None, "%s: no signal within the first %d frames" % (name, MAX_ONSET)):
        return
    rms = math.sqrt(sum(x * x for x in samples) / max(len(samples), 1))
    peak = max(abs(x) for x in samples)
    f.check(rms > 1e-3, "%s: silent (rms %g)" % (name, rms))
    f.check(peak < 16.0, "%s: peak %g is beyond any sane level" % (name, peak))
    print("  %-16s rms %.4f peak %.4f onset %d" % (name, rms, peak, start))


# Where the signal starts in an export. The test source is silent until the
# transport rolls, so this marks transport position 0 in the file. Ardour does
# not always put it at the same place: now and then an export of a reopened
# session has the source's first sample 16 frames earlier (frame 257 instead
# of 273), with the same audio after it. Exports are therefore compared from
# their onsets on. Anything below -120 dBFS counts as silence, so that a
# processor's decaying tail from an earlier export does not mark the onset.
MAX_ONSET = 4096
SILENCE = 1e-6


def onset(samples):
    for i in range(min(len(samples) // 2, MAX_ONSET)):
        if abs(samples[2 * i]) > SILENCE or abs(samples[2 * i + 1]) > SILENCE:
            return i
    return None


def aligned(a, b):
    """The two exports from their onsets on, cut to the same length."""
    oa, ob = onset(a), onset(b)
    frames = min(len(a) // 2 - oa, len(b) // 2 - ob)
    return a[2 * oa:2 * (oa + frames)], b[2 * ob:2 * (ob + frames)]


def max_difference(a, b):
    a, b = aligned(a, b)
    return max(abs(x - y) for x, y in zip(a, b))


def rms_difference(a, b):
    a, b = aligned(a, b)
    return math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b)) / max(len(a), 1))


# The plug-in's state in a session file: Ardour stores it base64-encoded in
# the VST3 preset format: "VST3", a version, the class id (32 characters), the
# offset of the chunk list, the chunks, then "List", a count and entries of
# id, offset, size. The "Comp" chunk holds the component's state, our bytes.
CHUNK_PATTERN = re.compile(r'(<Processor [^>]*name="KELVANE VZ".*?<chunk>)([^<]*)(</chunk>)', re.S)


def read_vst3_chunks(session_file):
    with open(session_file) as fh:
        text = fh.read()
    m = CHUNK_PATTERN.search(text)
    if not m:
        raise ValueError("%s: no state chunk for the plug-in" % session_file)
    blob = base64.b64decode(m.group(2))
    if blob[:4] != b"VST3":
        raise ValueError("%s: state is not in the VST3 preset format" % session_file)
    list_at = struct.unpack("<q", blob[40:48])[0]
    if blob[list_at:list_at + 4] != b"List":
        raise ValueError("%s: VST3 chunk list missing" % session_file)
    count = struct.unpack("<i", blob[list_at + 4:list_at + 8])[0]
    chunks = []
    for k in range(count):
        entry = blob[list_at + 8 + 20 * k:list_at + 28 + 20 * k]
        offset, size = struct.unpack("<qq", entry[4:20])
        chunks.append((entry[:4], blob[offset:offset + size]))
    return text, m, blob[:40], chunks


def plugin_chunk(session_file):
    for cid, data in read_vst3_chunks(session_file)[3]:
        if cid == b"Comp":
            return data
    raise ValueError("%s: no component state in the VST3 chunk" % session_file)


def replace_plugin_chunk(session_file, component_state):
    """Writes another component state into the session file, as a host would
    have stored it."""
    text, m, header, chunks = read_vst3_chunks(session_file)
    body, entries, offset = b"", b"", 48
    for cid, data in chunks:
        if cid == b"Comp":
            data = component_state
        entries += cid + struct.pack("<qq", offset, len(data))
        body += data
        offset += len(data)
    blob = header + struct.pack("<q", offset) + body + b"List" + struct.pack("<i", len(chunks)) + entries
    text = text[:m.start(2)] + base64.b64encode(blob).decode("ascii") + text[m.end(2):]
    with open(session_file, "w") as fh:
        fh.write(text)


def check_chunk(f, where, chunk, bypass, preset="Init"):
    f.check(chunk.endswith(b"\xfe\x00"), "%s: chunk does not end with the terminator" % where)
    tokens = [t.decode("utf-8") for t in chunk[:-2].split(b"\x00")[:-1]]
    head = ["__dpf_state_begin__", "preset", preset, "__dpf_state_end__", "__dpf_parameters_begin__"]
    if not f.check(tokens[:5] == head and tokens[-1] == "__dpf_parameters_end__" and len(tokens) == 76,
                   "%s: unexpected chunk layout %r" % (where, tokens)):
        return
    pairs = list(zip(tokens[5:-1:2], tokens[6:-1:2]))
    symbols = [s[0] for s in INPUTS] + ["dpf_bypass"]
    f.check([p[0] for p in pairs] == symbols, "%s: chunk symbols %r" % (where, [p[0] for p in pairs]))
    expected = expected_values(bypass)
    for k, (symbol, text) in enumerate(pairs):
        n = k + 1 if k < len(INPUTS) else BYPASS_N
        value = expected[n]
        tol = tolerance(n) if n <= len(INPUTS) else 0.0
        kind = INPUTS[k][5] if k < len(INPUTS) else "toggle"
        if kind in ("toggle", "integer"):
            ok = re.fullmatch(r"-?\d+", text) is not None and int(text) == value
        else:
            ok = abs(float(text) - value) <= tol
        f.check(ok, "%s: chunk has %s = %r, expected %r" % (where, symbol, text, value))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bundle", required=True, help="the KelvaneVZ.vst3 bundle folder")
    ap.add_argument("--work", required=True, help="folder for this run (emptied first)")
    args = ap.parse_args()
    bundle = os.path.abspath(args.bundle)
    work = os.path.abspath(args.work)

    for tool in (SCANNER, shutil.which(LUA_HOST)):
        if not tool or not os.access(tool, os.X_OK):
            sys.exit("Ardour 7 is not installed (package ardour; scripts/deps.sh test installs it)")
    if not os.path.isdir(bundle):
        sys.exit("no VST3 bundle at %s" % bundle)

    shutil.rmtree(work, ignore_errors=True)
    prepare_home(work)
    env = make_env(work, bundle)
    started = time.monotonic()
    wait_past_build(bundle)
    scan(bundle, env)

    f = Failures()
    settings = settings_step()
    a = run_session("A", ["create", "export:input", "insert", "describe", "report:defaults", "export:defaults",
                          settings, "report:set", "export:shaped", "set:%d=1" % BYPASS_N, "report:bypassed",
                          "export:bypassed", "save"], env, work)
    check_parameter_list(f, a)
    check_descriptions(f, a)
    check_sets(f, a, len(SETTINGS) + 1)
    check_values(f, "after setting", params(a, "set"), expected_values(0))
    check_values(f, "after bypass", params(a, "bypassed"), expected_values(1))
    session_file = os.path.join(work, "session", "kelvane.ardour")
    saved_chunk = plugin_chunk(session_file)
    check_chunk(f, "saved session", saved_chunk, bypass=1)
    # Ardour has no way to set the plug-in's "preset" state; put a user preset
    # key (UTF-8, with a space) into the stored chunk, as the editor would have
    # left it, to see that state travel through a reload as well.
    saved_chunk = saved_chunk.replace(b"\x00preset\x00Init\x00",
                                      b"\x00preset\x00" + PRESET_KEY.encode("utf-8") + b"\x00", 1)
    replace_plugin_chunk(session_file, saved_chunk)

    b = run_session("B", ["load", "report:loaded", "export:reload_bypassed", "save:resaved"], env, work)
    check_values(f, "after reload", params(b, "loaded"), expected_values(1))
    resaved_chunk = plugin_chunk(os.path.join(work, "session", "resaved.ardour"))
    check_chunk(f, "re-saved session", resaved_chunk, bypass=1, preset=PRESET_KEY)
    if not f.check(resaved_chunk == saved_chunk, "the re-saved chunk differs from the saved one"):
        saved_tokens, resaved_tokens = saved_chunk.split(b"\x00"), resaved_chunk.split(b"\x00")
        for k in range(max(len(saved_tokens), len(resaved_tokens))):
            before = saved_tokens[k] if k < len(saved_tokens) else None
            after = resaved_tokens[k] if k < len(resaved_tokens) else None
            if before != after:
                f.check(False, "  token %d (after %r): saved %r, re-saved %r"
                        % (k, saved_tokens[k - 1] if k > 0 else b"", before, after))

    c = run_session("C", ["load", "set:%d=0" % BYPASS_N, "report:released", "export:reload_shaped"], env, work)
    check_sets(f, c, 1)
    check_values(f, "after reload and bypass off", params(c, "released"), expected_values(0))

    audio = {}
    for name in ("input", "defaults", "shaped", "bypassed", "reload_bypassed", "reload_shaped"):
        audio[name] = read_wav(os.path.join(work, "export", name + ".wav"))
        check_audio(f, name, audio[name])
    if any(onset(samples) is None for samples in audio.values()):
        return report(f, started)
    # Bypassed, the output is the dry input itself.
    for name in ("bypassed", "reload_bypassed"):
        diff = max_difference(audio[name], audio["input"])
        print("  %-16s vs input    max difference %g" % (name, diff))
        f.check(diff <= 1e-6, "%s differs from the input by up to %g" % (name, diff))
    # Shaped exports of different runs are close but not sample-identical: the
    # engine keeps running between exports, so its detectors stand somewhere
    # else when an export starts. Measure the restored instance's deviation
    # against what the settings change over the defaults.
    effect = rms_difference(audio["shaped"], audio["defaults"])
    deviation = rms_difference(audio["reload_shaped"], audio["shaped"])
    print("  settings vs defaults rms %.3g, reloaded vs saved rms %.3g" % (effect, deviation))
    f.check(deviation <= max(1e-5, 0.1 * effect),
            "the reloaded plug-in does not process like the saved one (rms deviation %g, settings effect %g)"
            % (deviation, effect))
    return report(f, started)


def report(f, started):
    print("total %.1f s" % (time.monotonic() - started))
    if f.items:
        print("FAILED (%d):" % len(f.items))
        for item in f.items:
            print("  " + item)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
