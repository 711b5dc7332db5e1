-- Drives one headless Ardour session (ardour7-lua) through a list of steps
-- given by the test driver, and prints what it sees as lines starting with
-- "@" (tab-separated) for the driver to check.
--
-- Environment:
--   KELVANE_SESSION_DIR   session folder
--   KELVANE_EXPORT_DIR    folder for exported WAV files
--   KELVANE_EXPORT_FRAMES length of every export in samples, from 0
--   KELVANE_STEPS         steps separated by ";":
--     create               new 48 kHz session, stereo track "Kel" with the test source
--     load                 open the existing session
--     insert               put the plug-in on the track, after the test source
--     report:<tag>         print every plug-in parameter
--     describe             print how Ardour describes every parameter
--     set:<n>=<v>,...      set Ardour parameter n to v
--     export:<name>        export the session's output to <name>.wav
--     save[:<snapshot>]    save the session (or a snapshot of it)

local SESSION_NAME = "kelvane"
local TRACK_NAME = "Kel"
local PLUGIN_NAME = "KELVANE VZ"
local SOURCE_NAME = "Kelvane Test Source"
local EXPORT_PRESET = "4b0c7a52-6a1e-4f7d-9a43-5d2e0c1f8e61"
-- Parameter changes reach the plug-in with the engine's next cycles (about
-- 21 ms each); the bypass fade takes 20 ms more. Generous, for loaded machines.
local SETTLE_SECONDS = 1.0

local dir = assert (os.getenv ("KELVANE_SESSION_DIR"), "KELVANE_SESSION_DIR not set")
local export_dir = assert (os.getenv ("KELVANE_EXPORT_DIR"), "KELVANE_EXPORT_DIR not set")
local export_frames = assert (tonumber (os.getenv ("KELVANE_EXPORT_FRAMES")), "KELVANE_EXPORT_FRAMES not set")
local steps = assert (os.getenv ("KELVANE_STEPS"), "KELVANE_STEPS not set")

local function report (...)
	local fields = {}
	for i, v in ipairs ({...}) do
		fields[i] = tostring (v)
	end
	print ("@" .. table.concat (fields, "\t"))
end

local track = nil
local kelvane = nil

local function find_kelvane ()
	local i = 0
	while true do
		local proc = track:nth_plugin (i)
		if proc:isnil () then
			return nil
		end
		local pi = proc:to_insert ()
		if not pi:isnil () and pi:plugin (0):name () == PLUGIN_NAME then
			return proc
		end
		i = i + 1
	end
end

local function report_processors ()
	local i = 0
	while true do
		local proc = track:nth_processor (i)
		if proc:isnil () then
			break
		end
		report ("processor", i, proc:display_name (), proc:active ())
		i = i + 1
	end
end

local function report_params (tag)
	local plug = kelvane:to_insert ():plugin (0)
	report ("plugin", tag, plug:name (), plug:unique_id (), plug:parameter_count ())
	for n = 0, plug:parameter_count () - 1 do
		-- The plug-in's value as Ardour reads it back through the VST3
		-- controller (plain value from the normalised one).
		local value = ARDOUR.LuaAPI.get_processor_param (kelvane, n)
		report ("param", tag, n, plug:parameter_label (n), plug:parameter_is_input (n), string.format ("%.9g", value))
	end
end

-- How Ardour describes each parameter: range, default, switch/step/log
-- flags and the enumeration labels it offers.
local function describe_params ()
	local plug = kelvane:to_insert ():plugin (0)
	for n = 0, plug:parameter_count () - 1 do
		local _, t = plug:get_parameter_descriptor (n, ARDOUR.ParameterDescriptor ())
		local pd = t[2]
		local labels = {}
		for label, value in pairs (ARDOUR.LuaAPI.desc_scale_points (pd)) do
			labels[#labels + 1] = string.format ("%s=%g", label, value)
		end
		table.sort (labels)
		report ("describe", n, pd.lower, pd.upper, pd.normal, pd.toggled, pd.logarithmic,
			pd.integer_step, pd.enumeration, table.concat (labels, ","))
	end
end

local function export (name)
	local e = Session:simple_export ()
	assert (e:set_preset (EXPORT_PRESET), "export preset not found")
	e:set_folder (export_dir)
	e:set_range (0, export_frames)
	e:set_name (name)
	assert (e:check_outputs (), "nothing to export")
	assert (e:run_export (), "export failed: " .. name)
	report ("exported", name)
end

local actions = {}

function actions.create ()
	assert (create_session (dir, SESSION_NAME, 48000), "cannot create session")
	local tracks = Session:new_audio_track (2, 2, nil, 1, TRACK_NAME,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal)
	assert (tracks:size () == 1, "cannot create track")
	track = tracks:front ()
	local source = ARDOUR.LuaAPI.new_plugin (Session, SOURCE_NAME, ARDOUR.PluginType.Lua, "")
	assert (not source:isnil (), "test source script not found")
	assert (track:add_processor_by_index (source, 0, nil, true) == 0, "cannot add test source")
end

function actions.load ()
	assert (load_session (dir, SESSION_NAME), "cannot load session")
	track = Session:route_by_name (TRACK_NAME)
	assert (not track:isnil (), "track missing after load")
	kelvane = find_kelvane ()
	assert (kelvane, "plug-in missing after load")
	report_processors ()
end

function actions.insert ()
	local proc = ARDOUR.LuaAPI.new_plugin (Session, PLUGIN_NAME, ARDOUR.PluginType.VST3, "")
	assert (not proc:isnil (), "plug-in not found (is the VST3 cache up to date?)")
	-- Index 1: right after the test source, before the fader.
	assert (track:add_processor_by_index (proc, 1, nil, true) == 0, "cannot add plug-in")
	kelvane = proc
	report_processors ()
	sleep (SETTLE_SECONDS)
end

function actions.report (tag)
	report_params (tag)
end

function actions.describe ()
	describe_params ()
end

function actions.set (list)
	for n, v in string.gmatch (list, "(%d+)=([^,]+)") do
		local ok = ARDOUR.LuaAPI.set_processor_param (kelvane, tonumber (n), tonumber (v))
		report ("set", n, v, ok)
	end
	sleep (SETTLE_SECONDS)
end

function actions.export (name)
	export (name)
end

function actions.save (snapshot)
	-- arguments: snapshot name ("" = the session itself), pending,
	-- switch to snapshot, template only, for archive, only used assets
	local rv = Session:save_state (snapshot or "", false, false, false, false, false)
	assert (rv == 0, "save failed")
	report ("saved", snapshot or "")
end

for step in string.gmatch (steps, "[^;]+") do
	local name, arg = string.match (step, "^([%w_]+):?(.*)$")
	local action = assert (actions[name], "unknown step " .. step)
	if arg == "" then
		arg = nil
	end
	action (arg)
	report ("step", step)
end

-- Objects of the session still referenced from Lua would outlive it and
-- read the deleted session when they go at exit: let them go first.
track = nil
kelvane = nil
collectgarbage ()
close_session ()
report ("end")
