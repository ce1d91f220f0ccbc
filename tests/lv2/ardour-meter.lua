-- VeltMeter.lv2 in Ardour 7 without its GUI (ardour7-lua), on the Dummy backend whose inputs play
-- white noise: a new session with the meter on a stereo bus fed by the noise, played for a few
-- seconds. Prints what Ardour shows of the plug-in's output controls, one "output LABEL=VALUE" line
-- each, for ArdourHostTest.cpp to read.
--   VELT_SESSION  the session folder

local uri = "https://velt-audio.example/plugins/VeltMeter"
local folder = os.getenv ("VELT_SESSION")

dofile (os.getenv ("VELT_ARDOUR_ENGINE"))
assert (create_session (folder, "meter", 48000))

local routes = Session:new_audio_route (2, 2, nil, 1, "Measured", ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order)
local route = routes:front ()
route:input ():audio (0):connect ("system:capture_1")
route:input ():audio (1):connect ("system:capture_2")
local processor = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
assert (not processor:isnil (), "Ardour could not load the plug-in")
route:add_processor_by_index (processor, 0, nil, true)
local insert = processor:to_insert ()
local plugin = insert:plugin (0)

-- The noise plays for four seconds: long enough for every figure, the range included.
ARDOUR.LuaAPI.usleep (4000000)

for which = 0, plugin:parameter_count () - 1 do
	local port, ok = plugin:nth_parameter (which, true)
	if ok[2] and not plugin:parameter_is_input (port) and plugin:parameter_is_control (port) then
		local _, descriptor = plugin:get_parameter_descriptor (port, ARDOUR.ParameterDescriptor ())
		print (string.format ("output %s=%.4f", descriptor[2].label:gsub (" ", "_"), ARDOUR.LuaAPI.get_plugin_insert_param (insert, which, true)))
	end
end

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("done")
