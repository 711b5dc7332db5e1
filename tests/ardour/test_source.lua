ardour {
	["type"]    = "dsp",
	name        = "Kelvane Test Source",
	category    = "Utility",
	license     = "ISC",
	author      = "vornap",
	description = [[Repeatable drum-like stereo test signal for host tests, computed from the transport position so that every export of the same range gets the same input. Silent while the transport is stopped.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_init (rate)
	sample_rate = rate
end

-- One channel's sample n: every 12000 samples a hit with a low, a mid and a
-- high partial (each band of a three-band shaper gets a transient and a tail),
-- over a quiet 110 Hz bed.
local function signal (n, low, mid, high)
	local k = n % 12000
	local w = 2 * math.pi * k / sample_rate
	local hit = 0.45 * math.exp (-k / 960) * math.sin (low * w)
		+ 0.25 * math.exp (-k / 240) * math.sin (mid * w)
		+ 0.15 * math.exp (-k / 48) * math.sin (high * w)
	return hit + 0.05 * math.sin (2 * math.pi * 110 * n / sample_rate)
end

function dsp_run (ins, outs, n_samples)
	local l, r = {}, {}
	if Session:transport_rolling () then
		local pos = Session:transport_sample ()
		for s = 1, n_samples do
			l[s] = signal (pos + s - 1, 180, 1500, 7000)
			r[s] = signal (pos + s - 1, 240, 1700, 6000)
		end
	else
		for s = 1, n_samples do
			l[s] = 0
			r[s] = 0
		end
	end
	outs[1]:set_table (l, n_samples)
	outs[2]:set_table (r, n_samples)
end
