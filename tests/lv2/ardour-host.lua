-- VeltLimiter.lv2 in Ardour 7 without its GUI (ardour7-lua), on the Dummy backend whose inputs play
-- white noise. Prints what Ardour shows of the plug-in, one "key value" line each, for
-- ArdourHostTest.cpp to read.
--   VELT_SESSION  the session folder; VELT_STEP  "new" or "reopen"
-- "new" creates the session, adds the plug-in to a stereo bus fed by the noise, prints its
-- parameters, lowers the ceiling through Ardour's control, applies a factory preset through
-- Ardour's preset API, sets values of its own and saves the session; "reopen" opens it again, plays
-- it and saves it once more, so that the plug-in's state shows what it restored.

local uri = "https://velt-audio.example/plugins/VeltLimiter"
local folder = os.getenv ("VELT_SESSION")
local step = os.getenv ("VELT_STEP")

dofile (os.getenv ("VELT_ARDOUR_ENGINE"))

if step == "new" then
	assert (create_session (folder, "velt", 48000))
else
	assert (load_session (folder, "velt"))
end

local function bus ()
	for r in Session:get_routes ():iter () do
		if r:name () == "Limited" then return r end
	end
end

local route
if step == "new" then
	local routes = Session:new_audio_route (2, 2, nil, 1, "Limited", ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order)
	route = routes:front ()
	route:input ():audio (0):connect ("system:capture_1")
	route:input ():audio (1):connect ("system:capture_2")
	local processor = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
	assert (not processor:isnil (), "Ardour could not load the plug-in")
	route:add_processor_by_index (processor, 0, nil, true)
else
	route = bus ()
end

local insert = route:nth_plugin (0):to_insert ()
local plugin = insert:plugin (0)

-- Every input control of the plug-in's in Ardour, by its label; "index" is Ardour's parameter
-- number, which its parameter API takes.
local function controls ()
	local found = {}
	for which = 0, plugin:parameter_count () - 1 do
		local port, ok = plugin:nth_parameter (which, true)
		if ok[2] and plugin:parameter_is_input (port) and plugin:parameter_is_control (port) then
			local _, descriptor = plugin:get_parameter_descriptor (port, ARDOUR.ParameterDescriptor ())
			found[#found + 1] = { index = which, label = descriptor[2].label }
		end
	end
	return found
end

local function control (label)
	for _, c in ipairs (controls ()) do
		if c.label == label then return c.index end
	end
	error ("no control " .. label)
end

local function printValues (when)
	for _, c in ipairs (controls ()) do
		local value = ARDOUR.LuaAPI.get_plugin_insert_param (insert, c.index, true)
		print (string.format ("%s %s=%.4f", when, c.label:gsub (" ", "_"), value))
	end
end

-- The bus's output peak over one second, in dBFS (the meter follows the plug-in; the fader is at 0 dB).
local function peak (when)
	ARDOUR.LuaAPI.usleep (300000)
	route:peak_meter ():reset_max ()
	ARDOUR.LuaAPI.usleep (1000000)
	print (string.format ("%s peak=%.2f", when, route:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterMaxPeak)))
end

local function set (label, value)
	ARDOUR.LuaAPI.set_plugin_insert_param (insert, control (label), value)
end

print ("controls " .. #controls ())
print ("latency " .. insert:signal_latency ())
for _, c in ipairs (controls ()) do print ("control " .. c.label) end
printValues (step)

if step == "new" then
	set ("Gain", 24)
	peak ("gain24")
	set ("Ceiling", -12)
	peak ("ceiling-12")

	-- The noise as it comes in, limited to -20 dB, then through Ardour's own bypass.
	set ("Gain", 0)
	set ("Ceiling", -20)
	peak ("ceiling-20")
	insert:deactivate ()
	peak ("bypassed")
	insert:activate ()

	local preset = plugin:preset_by_label ("Master - CD Sample Peak")
	assert (preset and preset.valid, "no preset Master - CD Sample Peak")
	plugin:load_preset (preset)
	ARDOUR.LuaAPI.usleep (200000)
	printValues ("preset")

	set ("Gain", 24)
	set ("Ceiling", -9.5)
	set ("Release", 345)
	set ("True Peak", 0)
	set ("True Peak Mode", 0)
	ARDOUR.LuaAPI.usleep (200000)
	printValues ("saved")
	Session:save_state ("", false, false, false, false, false)
else
	peak ("reopened")
	Session:save_state ("", false, false, false, false, false)
end

close_session ()
print ("done")
