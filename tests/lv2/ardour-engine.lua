-- What every Ardour script of the tests does first: lines printed as they come, and Ardour's Dummy
-- backend started at 48 kHz in blocks of 512, its inputs playing white noise. Run with dofile from
-- the path in VELT_ARDOUR_ENGINE.

io.stdout:setvbuf ("line")

ARDOUR.config ():set_hide_dummy_backend (false)
assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
AudioEngine:set_device_name ("Uniform White Noise")
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (512)
assert (AudioEngine:start (false) == 0)
