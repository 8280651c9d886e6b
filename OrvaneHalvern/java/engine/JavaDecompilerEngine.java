import com.strobel.decompiler.Decompiler;
import com.strobel.decompiler.DecompilerSettings;
import com.strobel.decompiler.PlainTextOutput;
import com.strobel.assembler.InputTypeLoader;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.StringWriter;
import java.nio.charset.StandardCharsets;

/**
 * The application's decompiler engine: turns one class file into Java source.
 *
 * Takes the command line the application passes (options first, the input
 * path last), ignores the logging and thread options, and prints a header line
 * "==== Input.java ====" followed by the source as UTF-8 on standard output.
 * Any failure exits with status 1 and prints nothing.
 */
public final class JavaDecompilerEngine {
    private JavaDecompilerEngine() {}

    public static void main(final String[] args) {
        String input = null;
        for (final String arg : args) {
            if (arg.startsWith("--log-level=") || arg.startsWith("--thread-count=")) continue;
            input = arg;
        }
        if (input == null) System.exit(1);
        try {
            final DecompilerSettings settings = DecompilerSettings.javaDefaults();
            settings.setTypeLoader(new InputTypeLoader());
            settings.setUnicodeOutputEnabled(true);
            final StringWriter writer = new StringWriter();
            final PlainTextOutput output = new PlainTextOutput(writer);
            output.setUnicodeOutputEnabled(true);
            Decompiler.decompile(input, output, settings);
            final String source = writer.toString();
            if (source.isBlank() || source.contains("!!! ERROR")) System.exit(1);
            final String name = input.replaceAll("^.*/", "").replaceAll("\\.class$", "");
            final byte[] bytes = ("==== " + name + ".java ====\n" + source).getBytes(StandardCharsets.UTF_8);
            try (FileOutputStream out = new FileOutputStream(FileDescriptor.out)) {
                out.write(bytes);
                out.flush();
            }
            System.exit(0);
        } catch (final Throwable failure) {
            System.exit(1);
        }
    }
}
