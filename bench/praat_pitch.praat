# Praat's pitch track of a WAV file every 10 ms (autocorrelation, 60 to 1200 Hz), for a
# comparison with the tracker of bench/voice_figures.cpp:
#     praat --run bench/praat_pitch.praat song.wav track.tsv
form Pitch track
    sentence wav song.wav
    sentence out track.tsv
endform
sound = Read from file: wav$
pitch = To Pitch (ac): 0.01, 60, 15, "no", 0.03, 0.45, 0.01, 0.35, 0.14, 1200
frames = Get number of frames
writeFileLine: out$, "time", tab$, "praat"
for i to frames
    t = Get time from frame number: i
    f = Get value in frame: i, "Hertz"
    if f <> undefined
        appendFileLine: out$, fixed$(t, 4), tab$, fixed$(f, 4)
    endif
endfor
