package zelvane.zv.dllwrapper;

/** Two texts, in or out of a native method; they travel as UTF-8. */
public class ZvTwoStringHolder {
    public String mVal1 = "";
    public String mVal2 = "";

    public ZvTwoStringHolder() {}

    public ZvTwoStringHolder(String val1, String val2) {
        mVal1 = val1;
        mVal2 = val2;
    }
}
